// The shader compiler's test seams, shared by its implementations: the compile function a test
// installed, and a refusal a test installed. Private to platform/.
#pragma once

#include "platform/shader_compiler.hpp"

namespace shader_compiler::seams {

// The installed compile function, or null for the system's compiler.
compile_function test_compiler();

// Whether an installed refusal refuses this compile; if so `out` holds the refused compile's
// answer (see install_compile_refusal) and the implementation returns it as it is.
bool refused(compile_output* out);

}  // namespace shader_compiler::seams
