# The GPU tests: the shader program compiled as the add-on compiles it and run on a Vulkan CPU
# device (Mesa's lavapipe), one process per test case, label gpu.
#
# Under AddressSanitizer the Vulkan driver's own allocations (LLVM, the loader, the validation
# layer) are not ours to free: leak detection is off for this label only.
# The Vulkan layer is the simulated host's (sim/gpu/sim_vulkan.*); the tests that load the add-on into
# the GPU-backed host use the shared fixtures of tests/support.
file(GLOB SUNWEFT_GPU_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
# With the replay's own files for a captured frame (gpu_from_capture_test.cpp).
set(SUNWEFT_REPLAY_CAPTURED_FRAME ${CMAKE_SOURCE_DIR}/tools/replay/replay_from_capture_frame.cpp
                                  ${CMAKE_SOURCE_DIR}/tools/replay/replay_from_capture_settings.cpp)
add_executable(sunweft_gpu_tests ${SUNWEFT_GPU_SOURCES} ${SUNWEFT_TEST_SUPPORT} ${SUNWEFT_REPLAY_CAPTURED_FRAME})
target_include_directories(sunweft_gpu_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(sunweft_gpu_tests PRIVATE GTest::gtest GTest::gtest_main sunweft_addon sunweft_sim)
add_dependencies(sunweft_gpu_tests sunweft_sim_hosts)
sunweft_warnings(sunweft_gpu_tests)

set(SUNWEFT_GPU_ENVIRONMENT "")
if(SUNWEFT_SANITIZE STREQUAL "address")
  set(SUNWEFT_GPU_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
gtest_discover_tests(sunweft_gpu_tests PROPERTIES LABELS gpu ENVIRONMENT "${SUNWEFT_GPU_ENVIRONMENT}"
                     DISCOVERY_TIMEOUT 60)

# The replay's --capture and --from-capture as a maintainer runs them, each a process of its own.
add_test(NAME FromCaptureTool.ACapturedBundleReplaysWithTheLight
         COMMAND ${SUNWEFT_BASH} ${CMAKE_CURRENT_LIST_DIR}/gpu_from_capture_tool_test.sh $<TARGET_FILE:sunweft-replay>
                 ${CMAKE_CURRENT_BINARY_DIR}/from-capture-tool)
set_tests_properties(FromCaptureTool.ACapturedBundleReplaysWithTheLight PROPERTIES LABELS gpu
                     ENVIRONMENT "${SUNWEFT_GPU_ENVIRONMENT}")
