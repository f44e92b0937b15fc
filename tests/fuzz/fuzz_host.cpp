#include "fuzz_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"

#include <shaderc/shaderc.h>

namespace fuzz {
namespace {

int g_module_marker = 0;  // its address serves as the add-on's module handle

// The process's folder for the add-on's files, made at the first use.
const std::string& addon_folder() {
  static const std::string folder = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sunweft-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
  }();
  return folder;
}

}  // namespace

void fail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

FuzzHost::FuzzHost() : addon_dir(addon_folder()) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(addon_dir, ec))
    std::filesystem::remove_all(entry.path(), ec);
  modules_ = {os::test_module{&g_module_marker, addon_dir + "Sunweft.addon64", {}}};
  os::install_test_modules(&modules_, false);
  host = std::make_unique<sim::Host>();
  if (!host->open_host_module()) fail("the simulated host's module did not open");
  attached_ = core::on_process_attach(&g_module_marker);
  if (!attached_) fail("the add-on refused to attach");
}

FuzzHost::~FuzzHost() {
  if (attached_) core::on_process_detach();
  host.reset();
  os::install_test_modules(nullptr, false);
}

}  // namespace fuzz

// The HLSL compiler's process state lives while one compiler object does: one kept for the whole
// run spares every build of every input setting up the compiler's built-in tables again.
namespace {
shaderc_compiler_t g_kept_compiler = nullptr;  // released at the process's exit
struct ReleaseKeptCompiler {
  ~ReleaseKeptCompiler() {
    if (g_kept_compiler != nullptr) shaderc_compiler_release(g_kept_compiler);
  }
} g_release_kept_compiler;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_kept_compiler = shaderc_compiler_initialize();
  return 0;
}
