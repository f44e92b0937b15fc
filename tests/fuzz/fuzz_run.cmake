# Runs one fuzz target for a bounded time: new inputs go to a fresh folder in the build tree, the
# seed corpus is only read. Crash, leak or timeout artifacts are kept in that folder.
#   cmake -DFUZZER=<binary> -DSEEDS=<seed dir> -DWORK=<work dir> -DSECONDS=<n> -P fuzz_run.cmake
foreach(var FUZZER SEEDS WORK SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "fuzz_run.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT EXISTS ${FUZZER})
  message(FATAL_ERROR "${FUZZER} was not built")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=5 -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc}); artifacts in ${WORK}")
endif()
