// The test seam of the shader compiler layer, shared by its implementations: the compile
// function a test installed. Private to platform/.
#pragma once

#include "platform/shader_compiler.hpp"

namespace shader_compiler::seams {

// The installed compile function, or null for the system's compiler.
compile_function test_compiler();

}  // namespace shader_compiler::seams
