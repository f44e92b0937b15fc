// The simulated host's loading on Windows. The host modules (sim_host_<variant>.dll beside the test
// executable) and the add-on are loaded with LoadLibraryW, so the system itself runs the add-on's
// DllMain: a refused attach makes LoadLibraryW fail, FreeLibrary runs the detach. The executable
// exports the simulated clock and the table the host modules forward to.
#include <windows.h>

#include <string>

#include "sim/host/sim_host.hpp"
#include "windows/windows_host_table.hpp"

namespace sim {
namespace {

std::wstring executable_folder() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

// SUNWEFT_ADDON_RELATIVE_PATH: the add-on's file from the test executable's folder ('/' between names).
std::string Host::default_addon_path() {
  std::string path = narrow(executable_folder()) + SUNWEFT_ADDON_RELATIVE_PATH;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool Host::open_host_module() {
  if (variant_ == HostVariant::none) return true;
  if (host_module_handle_ == nullptr) {
    const wchar_t* name = L"sim_host_full.dll";
    switch (variant_) {
      case HostVariant::no_imgui_table:
        name = L"sim_host_no_imgui.dll";
        break;
      case HostVariant::no_optional:
        name = L"sim_host_no_optional.dll";
        break;
      case HostVariant::no_register_pair:
        name = L"sim_host_no_unregister.dll";
        break;
      default:
        break;
    }
    host_module_handle_ = LoadLibraryW((executable_folder() + name).c_str());
  }
  return host_module_handle_ != nullptr;
}

bool Host::load_addon(const std::string& path) {
  if (!open_host_module()) return false;
  HMODULE handle = LoadLibraryW(wide(path).c_str());
  if (handle == nullptr) return false;
  addon_handle_ = handle;
  return true;
}

void Host::unload_addon() {
  if (addon_handle_ == nullptr) return;
  // The detach unregisters the add-on, and with it every handler this host holds.
  FreeLibrary(static_cast<HMODULE>(addon_handle_));
  addon_handle_ = nullptr;
}

bool Host::load_companion_module() {
  // Kept loaded for the process, as the game's plug-in loader keeps the real one.
  return LoadLibraryW((executable_folder() + L"Sunweft.asi").c_str()) != nullptr;
}

void Host::close_host_module() {
  if (host_module_handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(host_module_handle_));
  host_module_handle_ = nullptr;
}

}  // namespace sim

namespace {

using sim::Host;

// The host's exports as the host modules forward them; the same behaviour as sim/modules/sim_exports.cpp.
const sim_windows::HostTable g_host_table = {
    [](void* module, uint32_t version) { return Host::current()->register_addon(module, version); },
    [](void* module) { Host::current()->unregister_addon(module); },
    [](uint32_t version) { return Host::current()->imgui_table(version); },
    [](host::event ev, void* handler) { Host::current()->register_event(ev, handler); },
    [](host::event ev, void* handler) { Host::current()->unregister_event(ev, handler); },
    [](const char* title, host::overlay_callback callback) { Host::current()->register_overlay(title, callback); },
    [](void* module, int32_t level, const char* message) { Host::current()->log_message(module, level, message); },
    [](void*, host::effect_runtime*, const char* section, const char* key, char* value, size_t* size) {
      return Host::current()->get_config_value(section, key, value, size);
    },
    [](void*, host::effect_runtime*, const char* section, const char* key, const char* value) {
      Host::current()->set_config_value(section, key, value);
    },
};  // constant

}  // namespace

// The clock an add-on loaded into this process reads (platform/win32 looks it up in the executable).
extern "C" __declspec(dllexport) os::test_clock* SunweftSimClock() {
  sim::Host* h = sim::Host::current();
  return h == nullptr ? nullptr : &h->clock;
}

// The game's executable as the add-on is told of it (platform/win32); null for the process's own.
extern "C" __declspec(dllexport) const char* SunweftSimExecutablePath() {
  sim::Host* h = sim::Host::current();
  return h == nullptr || h->executable_path.empty() ? nullptr : h->executable_path.c_str();
}

extern "C" __declspec(dllexport) const sim_windows::HostTable* SunweftSimHostTable() { return &g_host_table; }

// The clipboard an add-on loaded into this process puts its text on (platform/os_seams.cpp): 1
// taken, 0 refused, -1 when there is no simulated host (the add-on then uses the system's).
extern "C" __declspec(dllexport) int SunweftSimSetClipboard(const char* text, size_t size) {
  sim::Host* h = sim::Host::current();
  if (h == nullptr || text == nullptr) return -1;
  return h->set_clipboard(std::string(text, size)) ? 1 : 0;
}

// The answers the simulated "Sunweft.asi" gives (sim/modules/sim_companion_module.cpp looks this up).
extern "C" __declspec(dllexport) sim::CompanionAnswers* SunweftSimCompanion() {
  sim::Host* h = sim::Host::current();
  return h == nullptr ? nullptr : &h->companion;
}
