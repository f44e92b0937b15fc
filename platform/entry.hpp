// The library's entry as the system calls it. The system's glue (posix/entry_posix.cpp, the
// simulated host's SunweftDllMain; win32/entry_win32.cpp, DllMain) hands process attach and
// detach to the two functions declared here, which the add-on's root defines
// (core/core_entry.cpp). The markers below make a definition one of the library's exports.
//
// Contract: attach answers false to refuse the library; neither lets an exception out (the glue
// adds a boundary where the system needs one).
#pragma once

#ifdef _WIN32
#define SUNWEFT_EXPORT __declspec(dllexport)
// Exports for tools over the simulated host (POSIX only): the Windows library does not export them.
#define SUNWEFT_TOOL_EXPORT
#else
#define SUNWEFT_EXPORT __attribute__((visibility("default")))
#define SUNWEFT_TOOL_EXPORT __attribute__((visibility("default")))
#endif

namespace core {

// Process attach with the library's own module handle; false makes the system refuse the library.
bool on_process_attach(void* addon_module);
// Process detach.
void on_process_detach();

}  // namespace core
