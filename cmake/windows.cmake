# The Windows build's tests, run under Wine (label `windows`). One CTest test per executable: a
# Wine process costs seconds, so each executable runs all of its cases at once, and its exit
# status and GoogleTest's closing line report the result.
#
# - sunweft_windows_host, sunweft_windows_host_no_imgui: the executable is itself the host module
#   (it exports the host's functions) and loads the real Sunweft.addon64 with LoadLibraryW.
# - sunweft_windows_unit_tests: the portable unit tests linked with the add-on's code, with the
#   simulated host's variants as small host DLLs (sim_host_<variant>.dll) and a stand-in shader
#   compiler (D3DCOMPILER_47.dll, tests/windows/windows_test_compiler_module.cpp, which
#   windows_test_compiler_folder.cpp points the compiler layer at), plus the tests
#   of the Win32 platform layer (tests/windows/windows_*_test.cpp but the host's own and the real
#   device's). The simulated device's native objects are COM stand-ins that answer from the
#   simulation (sim/host/sim_native_win32.hpp), so these run without a display.
# - sunweft_windows_d3d12_tests: the native calls on a real Direct3D 12 device (Wine's d3d12,
#   which needs an X display: ./dev.sh runs the label under xvfb-run; without a display its tests
#   are skipped, saying why).
#
# Which unit tests run here: every tests/unit/<area>_*_test.cpp whose area is listed in
# SUNWEFT_WINDOWS_UNIT_AREAS, minus the files in SUNWEFT_WINDOWS_UNIT_EXCLUDE; other single files
# join through SUNWEFT_WINDOWS_UNIT_EXTRA. An area joins when its tests need neither the GPU, nor
# the Linux shader compiler's own output, nor POSIX calls; a file that does is excluded below with
# the reason.
if(NOT SUNWEFT_TESTS)
  return()
endif()

set(SUNWEFT_WINDOWS_UNIT_AREAS base core settings tracking frame renderer)
set(SUNWEFT_WINDOWS_UNIT_EXCLUDE
    # POSIX's mkdir, and SPIR-V code that only the Linux shader compiler disassembles.
    tracking_shader_dump_test.cpp
    # What the Linux shader compiler itself says and makes (its messages, SPIR-V code); here the
    # program is built by the tests' stand-in compiler.
    renderer_build_test.cpp
    # The player's guide against the add-on's texts and keys, which are the same in both builds:
    # checked in the Linux tree, which reads the guide from the source tree.
    settings_guide_test.cpp)
# The host interface's checks: the slots and layouts as MinGW lays them out; the OS layer's events;
# the bug report, the developer section and the shadow-debug feed (the device-removal tests of the
# same area need the simulated d3d12.dll, which is POSIX only); the simulated host's addresses.
set(SUNWEFT_WINDOWS_UNIT_EXTRA platform_host_abi_test.cpp platform_host_layout_test.cpp platform_events_test.cpp
    diagnostics_report_test.cpp diagnostics_report_log_test.cpp diagnostics_developer_test.cpp
    diagnostics_shadow_debug_test.cpp sim_addresses_test.cpp platform_folders_test.cpp)
set(SUNWEFT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the cross compiler")

set(SUNWEFT_WINDOWS_TEST_DIR ${CMAKE_BINARY_DIR}/tests/windows)
set(SUNWEFT_WINDOWS_SOURCES ${CMAKE_SOURCE_DIR}/tests/windows)

# ---- GoogleTest for MinGW -------------------------------------------------------------------
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${SUNWEFT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# ---- The simulated host, with Windows loading -----------------------------------------------
# The folders of sim/ that build here, by name: scene/, host/ with its Win32 files (it loads modules
# with tests/windows/windows_sim_loading.cpp in place of sim_loading_posix.cpp) and game/; gpu/ gives
# way to sim_gpu_none.cpp, as there is no Vulkan here. imgui/ stays out (no libpng or ImGui for
# MinGW); of modules/, the companion is a DLL of its own below, the host tests build the exports into
# their executables, and the stand-in d3d12.dll is POSIX only.
include(${CMAKE_SOURCE_DIR}/sim/sim_sources.cmake)
set(sim_sources ${SUNWEFT_SIM_SCENE_SOURCES} ${SUNWEFT_SIM_HOST_SOURCES} ${SUNWEFT_SIM_HOST_WIN32_SOURCES}
                ${SUNWEFT_SIM_GAME_SOURCES} ${SUNWEFT_SIM_GPU_NONE_SOURCES})
add_library(sunweft_sim_windows STATIC ${sim_sources} ${SUNWEFT_WINDOWS_SOURCES}/windows_sim_loading.cpp)
target_include_directories(sunweft_sim_windows PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
file(RELATIVE_PATH addon_relative ${SUNWEFT_WINDOWS_TEST_DIR} ${CMAKE_BINARY_DIR}/Sunweft.addon64)
target_compile_definitions(sunweft_sim_windows PRIVATE SUNWEFT_ADDON_RELATIVE_PATH="${addon_relative}")
sunweft_warnings(sunweft_sim_windows)

function(sunweft_windows_output target)
  set_target_properties(${target} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${SUNWEFT_WINDOWS_TEST_DIR}
                                             LIBRARY_OUTPUT_DIRECTORY ${SUNWEFT_WINDOWS_TEST_DIR})
  sunweft_warnings(${target})
endfunction()

function(sunweft_wine_test target)
  add_test(NAME ${target} COMMAND ${target})  # run through CMAKE_CROSSCOMPILING_EMULATOR (wine64)
  # One at a time: the first Wine process of a machine creates the prefix.
  set_tests_properties(${target} PROPERTIES LABELS windows ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 300
                                            RESOURCE_LOCK wine)
endfunction()

# ---- The host modules of the unit tests: one DLL per variant ---------------------------------
set(host_modules "")
foreach(variant full no_imgui no_optional no_unregister)
  add_library(sim_host_${variant} MODULE ${SUNWEFT_WINDOWS_SOURCES}/windows_host_module.cpp)
  target_include_directories(sim_host_${variant} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  sunweft_windows_output(sim_host_${variant})
  list(APPEND host_modules sim_host_${variant})
endforeach()
target_compile_definitions(sim_host_no_imgui PRIVATE SIM_NO_IMGUI)
target_compile_definitions(sim_host_no_optional PRIVATE SIM_NO_OPTIONAL)
target_compile_definitions(sim_host_no_unregister PRIVATE SIM_NO_UNREGISTER)

# ---- The companion stand-in: "Sunweft.asi" beside the test executables ------------------------
add_library(sim_companion MODULE ${SUNWEFT_SIM_COMPANION_MODULE_SOURCE})
target_include_directories(sim_companion PRIVATE ${CMAKE_SOURCE_DIR})
sunweft_windows_output(sim_companion)
set_target_properties(sim_companion PROPERTIES OUTPUT_NAME Sunweft SUFFIX ".asi")

# ---- The unit tests' shader compiler, found by name beside them (see the source) --------------
add_library(sunweft_test_d3dcompiler MODULE ${SUNWEFT_WINDOWS_SOURCES}/windows_test_compiler_module.cpp)
set_target_properties(sunweft_test_d3dcompiler PROPERTIES OUTPUT_NAME D3DCOMPILER_47)
sunweft_windows_output(sunweft_test_d3dcompiler)

# ---- The unit tests ---------------------------------------------------------------------------
list(JOIN SUNWEFT_WINDOWS_UNIT_AREAS "|" areas)
file(GLOB unit_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
list(FILTER unit_sources INCLUDE REGEX ".*/(${areas})_[^/]*\\.cpp$")
foreach(excluded IN LISTS SUNWEFT_WINDOWS_UNIT_EXCLUDE)
  list(REMOVE_ITEM unit_sources ${CMAKE_SOURCE_DIR}/tests/unit/${excluded})
endforeach()
foreach(extra IN LISTS SUNWEFT_WINDOWS_UNIT_EXTRA)
  list(APPEND unit_sources ${CMAKE_SOURCE_DIR}/tests/unit/${extra})
endforeach()
file(GLOB platform_tests CONFIGURE_DEPENDS ${SUNWEFT_WINDOWS_SOURCES}/windows_*_test.cpp)
list(FILTER platform_tests EXCLUDE REGEX ".*/windows_(host|d3d12_real)_test\\.cpp$")
file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)

include(${CMAKE_SOURCE_DIR}/tests/data/host_abi_tables.cmake)
add_executable(sunweft_windows_unit_tests ${unit_sources} ${platform_tests} ${support_sources}
                                          ${SUNWEFT_WINDOWS_SOURCES}/windows_test_compiler_folder.cpp
                                          ${SUNWEFT_HOST_ABI_TABLES_SOURCE})
target_link_libraries(sunweft_windows_unit_tests PRIVATE sunweft_addon sunweft_sim_windows gmock gtest_main)
add_dependencies(sunweft_windows_unit_tests ${host_modules} sunweft_test_d3dcompiler)
sunweft_windows_output(sunweft_windows_unit_tests)
sunweft_wine_test(sunweft_windows_unit_tests)

# ---- The native calls on a real Direct3D 12 device (Wine's d3d12 needs an X display) -----------
add_executable(sunweft_windows_d3d12_tests ${SUNWEFT_WINDOWS_SOURCES}/windows_d3d12_real_test.cpp ${support_sources}
                                           ${SUNWEFT_WINDOWS_SOURCES}/windows_test_compiler_folder.cpp)
target_link_libraries(sunweft_windows_d3d12_tests PRIVATE sunweft_addon sunweft_sim_windows gtest_main)
add_dependencies(sunweft_windows_d3d12_tests ${host_modules} sunweft_test_d3dcompiler)
sunweft_windows_output(sunweft_windows_d3d12_tests)
sunweft_wine_test(sunweft_windows_d3d12_tests)

# ---- The test host: the executable is the host; the real library is loaded -------------------
foreach(variant full no_imgui)
  set(target sunweft_windows_host_${variant})
  add_executable(${target} ${SUNWEFT_WINDOWS_SOURCES}/windows_host_test.cpp ${SUNWEFT_SIM_EXPORTS_SOURCE})
  target_link_libraries(${target} PRIVATE sunweft_sim_windows gtest_main)
  add_dependencies(${target} sunweft_module sim_companion)
  sunweft_windows_output(${target})
  sunweft_wine_test(${target})
endforeach()
target_compile_definitions(sunweft_windows_host_no_imgui PRIVATE SIM_NO_IMGUI)

# ---- The release archive of the library (tools/release/release_archive.sh) --------------------
# Made twice in other conditions, compared, listed and unpacked; named after the version the
# library shows (base/base_version.hpp).
file(STRINGS ${CMAKE_SOURCE_DIR}/base/base_version.hpp version_line REGEX "addon_version = \"")
string(REGEX REPLACE ".*addon_version = \"([^\"]*)\".*" "\\1" SUNWEFT_VERSION "${version_line}")
add_test(NAME sunweft_windows_release_archive
         COMMAND bash ${SUNWEFT_WINDOWS_SOURCES}/windows_release_archive_test.sh ${CMAKE_SOURCE_DIR}
                 $<TARGET_FILE:sunweft_module> "${SUNWEFT_VERSION}" ${CMAKE_BINARY_DIR}/tests/release-archive)
set_tests_properties(sunweft_windows_release_archive PROPERTIES LABELS windows TIMEOUT 120)
