// Loading on POSIX: the host modules and the add-on are shared objects opened with dlopen, and the
// add-on's entry is called the way the Windows loader calls DllMain. (A Windows host provides
// these members itself, with LoadLibraryW.)
#include <dlfcn.h>

#include <cstring>

#include "sim/host/sim_host.hpp"

namespace sim {

std::string Host::default_addon_path() { return SUNWEFT_ADDON_PATH; }

bool Host::open_host_module() {
  if (variant_ == HostVariant::none) return true;
  if (host_module_handle_ == nullptr) {
    const char* name = "sim_host_full.so";
    switch (variant_) {
      case HostVariant::no_imgui_table:
        name = "sim_host_no_imgui.so";
        break;
      case HostVariant::no_optional:
        name = "sim_host_no_optional.so";
        break;
      case HostVariant::no_register_pair:
        name = "sim_host_no_unregister.so";
        break;
      default:
        break;
    }
    std::string host_path = std::string(SUNWEFT_SIM_MODULE_DIR) + "/" + name;
    host_module_handle_ = dlopen(host_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return host_module_handle_ != nullptr;
}

bool Host::load_addon(const std::string& path) {
  if (!open_host_module()) return false;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  using EntryFn = int (*)(void*, uint32_t, void*);
  void* sym = dlsym(handle, "SunweftDllMain");
  EntryFn entry = nullptr;
  if (sym != nullptr) std::memcpy(&entry, &sym, sizeof(entry));
  if (entry == nullptr || entry(handle, 1, nullptr) == 0) {
    // A refused attach: as the Windows loader does, run the detach, then unload the library.
    if (entry != nullptr) entry(handle, 0, nullptr);
    dlclose(handle);
    return false;
  }
  addon_handle_ = handle;
  return true;
}

void* Host::addon_symbol(const char* name) const {
  return addon_handle_ == nullptr ? nullptr : dlsym(addon_handle_, name);
}

void Host::unload_addon() {
  if (addon_handle_ == nullptr) return;
  using EntryFn = int (*)(void*, uint32_t, void*);
  void* sym = dlsym(addon_handle_, "SunweftDllMain");
  EntryFn entry = nullptr;
  if (sym != nullptr) std::memcpy(&entry, &sym, sizeof(entry));
  if (entry != nullptr) entry(addon_handle_, 0, nullptr);
  // The library stays mapped: handlers the host still holds must never point into freed code.
  addon_handle_ = nullptr;
}

bool Host::load_d3d12_module() {
  // Kept loaded for the process, as a game keeps the system's.
  std::string path = std::string(SUNWEFT_SIM_MODULE_DIR) + "/d3d12.dll";
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr;
}

bool Host::load_companion_module() {
  std::string path = std::string(SUNWEFT_SIM_MODULE_DIR) + "/Sunweft.asi";
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr;
}

void Host::close_host_module() {
  if (host_module_handle_ != nullptr) dlclose(host_module_handle_);
  host_module_handle_ = nullptr;
}

}  // namespace sim

// The clock an add-on loaded into this process reads (platform/posix looks this up by name).
extern "C" __attribute__((visibility("default"))) os::test_clock* SunweftSimClock() {
  sim::Host* h = sim::Host::current();
  return h == nullptr ? nullptr : &h->clock;
}

// The game's executable as the add-on is told of it (platform/posix looks this up by name); null
// for the process's own.
extern "C" __attribute__((visibility("default"))) const char* SunweftSimExecutablePath() {
  sim::Host* h = sim::Host::current();
  return h == nullptr || h->executable_path.empty() ? nullptr : h->executable_path.c_str();
}

// The clipboard an add-on loaded into this process puts its text on (platform/os_seams.cpp): 1
// taken, 0 refused, -1 when there is no simulated host (the add-on then uses the system's).
extern "C" __attribute__((visibility("default"))) int SunweftSimSetClipboard(const char* text, size_t size) {
  sim::Host* h = sim::Host::current();
  if (h == nullptr || text == nullptr) return -1;
  return h->set_clipboard(std::string(text, size)) ? 1 : 0;
}

// The answers the simulated "Sunweft.asi" gives (sim/modules/sim_companion_module.cpp looks this up).
extern "C" __attribute__((visibility("default"))) sim::CompanionAnswers* SunweftSimCompanion() {
  sim::Host* h = sim::Host::current();
  return h == nullptr ? nullptr : &h->companion;
}
