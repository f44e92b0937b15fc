#include "platform/shader_compiler_seams.hpp"

#include <atomic>

namespace shader_compiler {
namespace {

std::atomic<compile_function> g_test_compiler{nullptr};  // set by tests only

// Set by tests only, while no compile runs (no lock): the context before the refusal, so that a
// compile that sees the refusal sees its context too.
std::atomic<compile_refusal> g_refusal{nullptr};
std::atomic<void*> g_refusal_context{nullptr};

}  // namespace

void install_test_compiler(compile_function function) { g_test_compiler.store(function, std::memory_order_release); }

void install_compile_refusal(compile_refusal refuse, void* context) {
  g_refusal.store(nullptr, std::memory_order_release);
  g_refusal_context.store(context, std::memory_order_release);
  g_refusal.store(refuse, std::memory_order_release);
}

namespace seams {

compile_function test_compiler() { return g_test_compiler.load(std::memory_order_acquire); }

bool refused(compile_output* out) {
  const compile_refusal refuse = g_refusal.load(std::memory_order_acquire);
  if (refuse == nullptr || !refuse(g_refusal_context.load(std::memory_order_acquire))) return false;
  *out = {};
  out->has_messages = true;
  out->messages = refused_compile_message;
  return true;
}

}  // namespace seams
}  // namespace shader_compiler
