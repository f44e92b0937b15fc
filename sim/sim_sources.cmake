# The simulated host's source files, folder by folder: the one list of each folder, which every
# build of the simulated host takes its files from (sim/CMakeLists.txt on Linux, cmake/windows.cmake
# for MinGW, the fuzz targets' sub-build). sim/CMakeLists.txt says what each folder holds and which
# folder may include which.
set(SUNWEFT_SIM_DIR ${CMAKE_CURRENT_LIST_DIR})

set(SUNWEFT_SIM_SCENE_SOURCES
    ${SUNWEFT_SIM_DIR}/scene/sim_scene.cpp
    ${SUNWEFT_SIM_DIR}/scene/sim_scene_constants.cpp
    ${SUNWEFT_SIM_DIR}/scene/sim_scene_raster.cpp
    ${SUNWEFT_SIM_DIR}/scene/sim_scene_shading.cpp
    ${SUNWEFT_SIM_DIR}/scene/sim_scene_shadows.cpp)

# The host's files of every build, then those of one system only: loading modules with dlopen
# (the Windows test build loads them with tests/windows/windows_sim_loading.cpp instead), and the
# devices' native COM side with the real Direct3D 12 device.
set(SUNWEFT_SIM_HOST_SOURCES
    ${SUNWEFT_SIM_DIR}/host/sim_bound_state.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_callback_times.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_command_list.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_command_text.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_device.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_device_removal.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_failures.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_host.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_runtime.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_ui.cpp)
set(SUNWEFT_SIM_HOST_POSIX_SOURCES ${SUNWEFT_SIM_DIR}/host/sim_loading_posix.cpp)
set(SUNWEFT_SIM_HOST_WIN32_SOURCES
    ${SUNWEFT_SIM_DIR}/host/sim_native_win32.cpp
    ${SUNWEFT_SIM_DIR}/host/sim_real_d3d12_win32.cpp)

# The GPU backend on Vulkan; a build without Vulkan takes SUNWEFT_SIM_GPU_NONE_SOURCES instead.
set(SUNWEFT_SIM_GPU_SOURCES
    ${SUNWEFT_SIM_DIR}/gpu/sim_gpu_commands.cpp
    ${SUNWEFT_SIM_DIR}/gpu/sim_gpu_device.cpp
    ${SUNWEFT_SIM_DIR}/gpu/sim_gpu_host.cpp
    ${SUNWEFT_SIM_DIR}/gpu/sim_gpu_translate.cpp
    ${SUNWEFT_SIM_DIR}/gpu/sim_spirv.cpp
    ${SUNWEFT_SIM_DIR}/gpu/sim_vulkan.cpp
    ${SUNWEFT_SIM_DIR}/gpu/sim_vulkan_harness.cpp)
set(SUNWEFT_SIM_GPU_NONE_SOURCES ${SUNWEFT_SIM_DIR}/gpu/sim_gpu_none.cpp)

set(SUNWEFT_SIM_GAME_SOURCES
    ${SUNWEFT_SIM_DIR}/game/sim_game.cpp
    ${SUNWEFT_SIM_DIR}/game/sim_recording_threads.cpp)

# Dear ImGui and libpng: Linux only.
set(SUNWEFT_SIM_IMGUI_SOURCES
    ${SUNWEFT_SIM_DIR}/imgui/sim_imgui.cpp
    ${SUNWEFT_SIM_DIR}/imgui/sim_imgui_raster.cpp
    ${SUNWEFT_SIM_DIR}/imgui/sim_png.cpp)

# The loadable modules, one source each.
set(SUNWEFT_SIM_EXPORTS_SOURCE ${SUNWEFT_SIM_DIR}/modules/sim_exports.cpp)
set(SUNWEFT_SIM_D3D12_MODULE_SOURCE ${SUNWEFT_SIM_DIR}/modules/sim_d3d12_module.cpp)
set(SUNWEFT_SIM_COMPANION_MODULE_SOURCE ${SUNWEFT_SIM_DIR}/modules/sim_companion_module.cpp)
