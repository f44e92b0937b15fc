// The Windows test host: this executable is itself the host module (it exports the host's
// functions, sim/modules/sim_exports.cpp), loads the real Sunweft.addon64 with LoadLibraryW and plays one
// scripted frame through it. Built twice: with every export, and without
// ReShadeGetImGuiFunctionTable (SIM_NO_IMGUI), where the library must refuse to load.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/host/sim_host.hpp"

namespace {

std::wstring addon_path() {
  std::string path = sim::Host::default_addon_path();
  std::wstring out(path.size(), L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The modules of this process that export ReShadeRegisterAddon.
std::vector<HMODULE> host_candidates() {
  std::vector<HMODULE> modules(1024);
  DWORD bytes = 0;
  if (!K32EnumProcessModules(GetCurrentProcess(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                             &bytes))
    return {};
  modules.resize(bytes / sizeof(HMODULE));
  std::vector<HMODULE> out;
  for (HMODULE m : modules)
    if (GetProcAddress(m, "ReShadeRegisterAddon") != nullptr) out.push_back(m);
  return out;
}

// The executable is the host: the simulated host loads no host module of its own.
class WindowsHost : public ::testing::Test {
 protected:
  void TearDown() override {
    if (addon == nullptr) return;
    FreeLibrary(addon);
    // A shader build a present started holds the library (its thread's reference) until it ends,
    // and the detach runs then: the next test's load must find the library gone.
    for (int ms = 0; ms < 30000 && GetModuleHandleW(L"Sunweft.addon64") != nullptr; ++ms) Sleep(1);
  }
  sim::Host host{sim::HostVariant::none};
  HMODULE addon = nullptr;
};

#ifndef SIM_NO_IMGUI

TEST_F(WindowsHost, FindsTheExecutableAmongTheModulesAndLoads) {
  ASSERT_EQ(host_candidates(), std::vector<HMODULE>{GetModuleHandleW(nullptr)});
  addon = LoadLibraryW(addon_path().c_str());
  ASSERT_NE(addon, nullptr) << "LoadLibraryW failed, error " << GetLastError();
  EXPECT_TRUE(host.addon_registered);
  EXPECT_EQ(host.register_versions, std::vector<uint32_t>{20});
  EXPECT_EQ(host.imgui_versions, std::vector<uint32_t>{19250});
  EXPECT_TRUE(host.log_has("Sunweft: loaded"));
  EXPECT_EQ(host.overlays().size(), 2u);
  // The exports a host reads, by their plain names.
  auto* name = reinterpret_cast<const char* const*>(GetProcAddress(addon, "NAME"));
  auto* description = reinterpret_cast<const char* const*>(GetProcAddress(addon, "DESCRIPTION"));
  ASSERT_NE(name, nullptr);
  ASSERT_NE(description, nullptr);
  EXPECT_STREQ(*name, "Sunweft");
  EXPECT_EQ(std::string(*description).rfind("Volumetric sunlight for The Witcher 3", 0), 0u);
}

TEST_F(WindowsHost, PlaysOneScriptedFrame) {
  addon = LoadLibraryW(addon_path().c_str());
  ASSERT_NE(addon, nullptr) << "LoadLibraryW failed, error " << GetLastError();
  sim::Device* device = host.create_device();
  sim::CommandQueue* queue = host.create_queue(device);
  sim::Swapchain* swapchain = host.create_swapchain(device, 1280, 720);
  sim::EffectRuntime* runtime = host.create_effect_runtime(device, queue, 1280, 720);
  sim::CommandList* list = host.create_command_list(device);
  list->game_reset();
  list->game_draw(3);
  list->game_draw_indexed(6);
  list->game_dispatch(8, 8, 1);
  queue->game_execute(list);
  host.present(queue, swapchain, runtime);

  EXPECT_TRUE(host.log_has("Sunweft: device created, API 0xc000 (0xc000 = D3D12)"));
  host.ui.open_header("Developer tools", true);
  host.draw_overlay(runtime);
  EXPECT_TRUE(host.ui.has_text("API: DirectX 12"));
  EXPECT_TRUE(host.ui.has_text("Back buffer: 1280 x 720"));
  EXPECT_TRUE(host.ui.has_text("Frames: 1"));
  EXPECT_TRUE(host.ui.has_text("Draw calls last frame: 2"));
  EXPECT_TRUE(host.ui.has_text("Compute dispatches last frame: 1"));
}

TEST_F(WindowsHost, FreeLibraryUnregistersTheAddon) {
  addon = LoadLibraryW(addon_path().c_str());
  ASSERT_NE(addon, nullptr) << "LoadLibraryW failed, error " << GetLastError();
  ASSERT_GT(host.handler_count_total(), 0u);
  ASSERT_TRUE(FreeLibrary(addon));
  addon = nullptr;
  EXPECT_FALSE(host.addon_registered);
  EXPECT_EQ(host.handler_count_total(), 0u);
  EXPECT_EQ(GetModuleHandleW(L"Sunweft.addon64"), nullptr);
}

#else

TEST_F(WindowsHost, RefusesToLoadWithoutTheUiTable) {
  ASSERT_EQ(host_candidates(), std::vector<HMODULE>{GetModuleHandleW(nullptr)});
  ASSERT_EQ(GetProcAddress(GetModuleHandleW(nullptr), "ReShadeGetImGuiFunctionTable"), nullptr);
  addon = LoadLibraryW(addon_path().c_str());
  EXPECT_EQ(addon, nullptr);
  EXPECT_EQ(host.register_versions, std::vector<uint32_t>{20});  // it found the host before it gave up
  EXPECT_FALSE(host.log_has("Sunweft: loaded"));
  EXPECT_EQ(host.handler_count_total(), 0u);
  // The system ran the detach of the refused library and unloaded it.
  EXPECT_FALSE(host.addon_registered);
  EXPECT_EQ(GetModuleHandleW(L"Sunweft.addon64"), nullptr);
}

#endif

}  // namespace
