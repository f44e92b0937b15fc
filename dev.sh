#!/usr/bin/env bash
# The one entry for people and CI.
#   ./dev.sh test     install what is missing, build, run every test label, print the summary
#   ./dev.sh replay   the same set-up, then sunweft-replay on its built-in scene
#   ./dev.sh bench    build the release preset and run the benchmarks
#   ./dev.sh windows  build Sunweft.addon64 for Windows and lay it out in dist/
#   ./dev.sh fuzz     run each fuzz target for a bounded time (seconds each, 60 by default)
#   ./dev.sh soak     play the scene for 10,000 frames (or as many as given) under ThreadSanitizer
#   ./dev.sh stress   run the concurrency label N times (20 by default) in the ASan and the TSan tree
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}  # JOBS=5 ./dev.sh test on a shared machine

# Debian packages that building and testing need.
PACKAGES=(cmake g++ make googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
          g++-mingw-w64-x86-64-posix wine64 xvfb xauth
          glslc libshaderc-dev glslang-tools spirv-tools mesa-vulkan-drivers libvulkan-dev vulkan-tools
          vulkan-validationlayers libpng-dev libimgui-dev
          valgrind)  # callgrind counts the heavy frame's instructions per filler set (./dev.sh bench)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

configure_build() {  # preset [targets...]
  local preset=$1
  shift
  local werror=OFF
  [ -n "${CI:-}" ] || [ -n "${SUNWEFT_WERROR:-}" ] && werror=ON
  cmake --preset "$preset" -DSUNWEFT_WERROR=$werror >"build-$preset.log" 2>&1 || { cat "build-$preset.log"; return 1; }
  if [ $# -gt 0 ]; then
    for t in "$@"; do cmake --build "build/$preset" -j"$JOBS" --target "$t"; done
  else
    cmake --build "build/$preset" -j"$JOBS"
  fi
}

SUMMARY=()
TOTAL_PASSED=0
TOTAL_FAILED=0
FAILED_ANY=0

# Runs one label in a build tree and records "name: P passed, F failed". A runner (a command
# and its arguments, in the array RUNNER) goes before ctest when set.
RUNNER=()
run_label() {  # build_dir label [summary name]
  local dir=$1 label=$2 name=${3:-$2}
  local out
  out=$(cd "$dir" && "${RUNNER[@]}" ctest -L "^${label}\$" -j"$JOBS" --output-on-failure --timeout 600 2>&1) || true
  echo "$out" | grep -vE '^\s+(Start|[0-9]+/[0-9]+ Test)' | tail -n 40
  local total failed
  total=$(echo "$out" | sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' | tail -1)
  failed=$(echo "$out" | sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' | tail -1)
  if [ -z "$total" ]; then
    if echo "$out" | grep -q "No tests were found"; then total=0; failed=0; else total=1; failed=1; fi
  fi
  local passed=$((total - failed))
  SUMMARY+=("$name: $passed passed, $failed failed")
  TOTAL_PASSED=$((TOTAL_PASSED + passed))
  TOTAL_FAILED=$((TOTAL_FAILED + failed))
  [ "$failed" -eq 0 ] || FAILED_ANY=1
}

cmd_test() {
  install_packages
  configure_build linux-debug
  for label in unit integration concurrency gpu fuzz; do run_label build/linux-debug $label; done
  configure_build linux-tsan sunweft_concurrency_tests
  run_label build/linux-tsan concurrency concurrency-tsan
  if [ -f cmake/windows.cmake ]; then
    configure_build windows
    # Wine's d3d12 needs an X display for its device: a virtual one for the whole run. Without
    # one the tests that need the device are skipped, each saying why.
    if xvfb-run -a true >/dev/null 2>&1; then
      RUNNER=(xvfb-run -a)
    else
      echo "xvfb-run could not start a virtual display: the Windows tests on a real Direct3D 12 device will be skipped"
    fi
    run_label build/windows windows
    RUNNER=()
  fi
  echo
  printf '%s\n' "${SUMMARY[@]}"
  echo "total: $TOTAL_PASSED passed, $TOTAL_FAILED failed"
  return $FAILED_ANY
}

cmd_replay() {
  install_packages
  # The release build: the scene's images are rendered on the processor, which the sanitizers of
  # the test build slow several times over.
  configure_build linux-release sunweft-replay
  ./build/linux-release/sunweft-replay "$@"
}

cmd_bench() {
  install_packages
  configure_build linux-release
  for b in build/linux-release/bench/sunweft_bench_*; do
    [ -x "$b" ] && "$b" "$@"
  done
}

cmd_windows() {
  install_packages
  configure_build windows sunweft_module
  rm -rf dist && mkdir -p dist
  cp build/windows/Sunweft.addon64 README.md dist/
  echo "dist/: $(ls dist | tr '\n' ' ')"
}

cmd_fuzz() {
  install_packages
  configure_build linux-debug
  local seconds=${1:-60}
  local f name work
  for f in build/linux-debug/tests/fuzz/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    name=$(basename "$f")
    # New inputs and artifacts go to the build tree; the committed seeds are only read.
    work=build/linux-debug/tests/fuzz-dev/$name
    mkdir -p "$work/corpus"
    echo "== $name for ${seconds}s"
    "$f" -max_total_time="$seconds" -timeout=5 -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$name"
  done
}

# The soak: eight recording threads, the light on, the settings, the resolution, the program and
# the effect runtime changing now and then; ends with "soak: N frames, 0 errors" or the errors.
cmd_soak() {
  install_packages
  configure_build linux-tsan sunweft_soak
  TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1} ./build/linux-tsan/tests/sunweft_soak "$@"
}

# The concurrency label run again and again in both sanitizer trees, as ./dev.sh test runs it (the
# same -j), so that a test that passes only most of the time shows: one line per label with the runs
# that passed. Fails when any run failed.
cmd_stress() {
  local runs=${1:-20}
  [[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: ./dev.sh stress [runs]"; return 2; }
  install_packages
  configure_build linux-debug sunweft_concurrency_tests
  configure_build linux-tsan sunweft_concurrency_tests
  local lines=() failed_any=0 dir name passed i out
  for dir in linux-debug linux-tsan; do
    name=concurrency
    [ "$dir" = linux-tsan ] && name=concurrency-tsan
    passed=0
    for ((i = 1; i <= runs; i++)); do
      if out=$(cd "build/$dir" && ctest -L '^concurrency$' -j"$JOBS" --output-on-failure --timeout 600 2>&1); then
        passed=$((passed + 1))
      else
        failed_any=1
        echo "== $name, run $i of $runs failed:"
        echo "$out" | grep -vE '^\s+(Start|[0-9]+/[0-9]+ Test)' | tail -n 60
      fi
    done
    lines+=("$name: $passed of $runs runs passed")
  done
  echo
  printf '%s\n' "${lines[@]}"
  return $failed_any
}

case "${1:-}" in
  test) shift; cmd_test "$@" ;;
  replay) shift; cmd_replay "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  windows) shift; cmd_windows "$@" ;;
  fuzz) shift; cmd_fuzz "$@" ;;
  soak) shift; cmd_soak "$@" ;;
  stress) shift; cmd_stress "$@" ;;
  *) echo "usage: ./dev.sh test|replay|bench|windows|fuzz|soak|stress"; exit 2 ;;
esac
