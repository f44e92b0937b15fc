// The developer's shader dump: shaders whose hash the "DumpShaders" setting lists are written
// into the folder "Sunweft" beside the add-on as shader_%08X.bin, with shader_%08X.txt when the
// platform's disassembler reads the code.
//
// Contract:
// - Called on the thread that creates the pipeline, once for every shader hashed, before the
//   pipeline enters the registry and with no lock held (it reads the configuration and files).
// - The setting is read again at every call; nothing of it is kept.
// - The folder is never created: without it nothing is written, but the info line is logged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tracking {

void dump_shader_if_listed(uint32_t hash, const void* code, size_t code_size);

}  // namespace tracking
