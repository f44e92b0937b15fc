#include "platform/shader_compiler_seams.hpp"

#include <atomic>

namespace shader_compiler {
namespace {

std::atomic<compile_function> g_test_compiler{nullptr};  // set by tests only

}  // namespace

void install_test_compiler(compile_function function) { g_test_compiler.store(function, std::memory_order_release); }

namespace seams {

compile_function test_compiler() { return g_test_compiler.load(std::memory_order_acquire); }

}  // namespace seams
}  // namespace shader_compiler
