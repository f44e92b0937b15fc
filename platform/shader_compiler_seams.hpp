// The shader compiler's test seam, shared by its implementations. Private to platform/.
#pragma once

#include "platform/shader_compiler.hpp"

namespace shader_compiler::seams {

// Whether an installed refusal refuses this compile; if so `out` holds the refused compile's
// answer (see install_compile_refusal) and the implementation returns it as it is.
bool refused(compile_output* out);

}  // namespace shader_compiler::seams
