# Fuzz targets, built with clang and libFuzzer in a sub-build of their own (the main build may use
# another compiler and other sanitizers): the configuration value readers, the host log's reader,
# and the add-on itself
# through the simulated host (the host's events, the override program, the values read back from
# the GPU). Each target lands as tests/fuzz/fuzz_<name> in this build tree and runs as a CTest
# test (label fuzz) for a few seconds over its committed seed corpus, which the run never writes
# into; `./dev.sh fuzz` runs each for longer.
find_program(SUNWEFT_FUZZ_CXX NAMES clang++ clang++-14)
if(NOT SUNWEFT_FUZZ_CXX)
  message(STATUS "clang++ not found: fuzz targets are not built")
  return()
endif()

include(ExternalProject)

set(SUNWEFT_FUZZ_NAMES decimal_int float hex key_code host_log bundle events shader_file readback)
set(SUNWEFT_FUZZ_OUT ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
set(SUNWEFT_FUZZ_BINARIES "")
foreach(name IN LISTS SUNWEFT_FUZZ_NAMES)
  list(APPEND SUNWEFT_FUZZ_BINARIES ${SUNWEFT_FUZZ_OUT}/fuzz_${name})
endforeach()

ExternalProject_Add(sunweft_fuzz_targets
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
  PREFIX ${CMAKE_CURRENT_BINARY_DIR}/fuzz-build
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/fuzz-build/build
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${SUNWEFT_FUZZ_CXX}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DSUNWEFT_ROOT=${CMAKE_SOURCE_DIR}
             -DSUNWEFT_FUZZ_OUTPUT_DIR=${SUNWEFT_FUZZ_OUT}
             -DSUNWEFT_WERROR=${SUNWEFT_WERROR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON  # the sub-build's own make decides what is out of date
  BUILD_BYPRODUCTS ${SUNWEFT_FUZZ_BINARIES})

foreach(name IN LISTS SUNWEFT_FUZZ_NAMES)
  add_test(NAME fuzz_${name}
           COMMAND ${CMAKE_COMMAND}
                   -DFUZZER=${SUNWEFT_FUZZ_OUT}/fuzz_${name}
                   -DSEEDS=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/fuzz_${name}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/fuzz-work/fuzz_${name}
                   -DSECONDS=3
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_run.cmake)
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endforeach()
