#!/usr/bin/env bash
# The one entry for people and CI.
#   ./dev.sh test     install what is missing, build, run every test label, print the summary
#   ./dev.sh replay   the same set-up, then sunweft-replay on its built-in scene
#   ./dev.sh bench    build the release preset and run the benchmarks
#   ./dev.sh windows  build Sunweft.addon64 for Windows and lay out dist/ as the game's folders
#   ./dev.sh release  from a clean checkout: dist/Sunweft-<version>.zip and its checksum
#   ./dev.sh fuzz     run each fuzz target for a bounded time (seconds each, 60 by default)
#   ./dev.sh soak     play the scene for 10,000 frames (or as many as given) under ThreadSanitizer;
#                     with --asan under ASan, UBSan and LeakSanitizer, the host refusing calls at random
#   ./dev.sh stress   run the concurrency label N times (20 by default) in the ASan and the TSan tree
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}  # JOBS=5 ./dev.sh test on a shared machine

# Debian packages that building and testing need.
PACKAGES=(cmake g++ make googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
          g++-mingw-w64-x86-64-posix wine64 xvfb xauth
          glslc libshaderc-dev glslang-tools spirv-tools mesa-vulkan-drivers libvulkan-dev vulkan-tools
          vulkan-validationlayers libpng-dev libimgui-dev zip universal-ctags)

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
  run_label build/linux-debug checks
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

# The date the release's files carry: the commit's, so that every build of a commit has the same.
commit_date() {
  git log -1 --format=%ct 2>/dev/null || date +%s
}

# The archive's files unpacked, as they go into the game's folder (tools/release/release_archive.sh).
cmd_windows() {
  install_packages
  configure_build windows sunweft_module
  rm -rf dist
  tools/release/release_archive.sh --dll build/windows/Sunweft.addon64 --date "$(commit_date)" --layout dist
  echo "dist/:"
  (cd dist && find . -type f | sort | sed 's|^\./|  |')
}

# The release archive of the checked-out commit. It refuses a tree with changes or new files that
# git does not ignore: the build takes every source file of the add-on's folders, so the archive
# would not be the commit's.
cmd_release() {
  git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "./dev.sh release needs a git checkout"; return 2; }
  local changes
  changes=$(git status --porcelain)
  if [ -n "$changes" ]; then
    echo "./dev.sh release builds only a clean tree: commit or stash these first"
    echo "$changes"
    return 1
  fi
  install_packages
  configure_build windows sunweft_module
  rm -rf dist && mkdir -p dist
  tools/release/release_archive.sh --dll build/windows/Sunweft.addon64 --date "$(commit_date)" --out dist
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
#   ./dev.sh soak [frames] [--rate N] [--seed S]          under ThreadSanitizer (no refusals unless --rate)
#   ./dev.sh soak --asan [frames] [--rate N] [--seed S]   under ASan and UBSan with LeakSanitizer, the host
#       refusing about 1 in N (200 by default) of the add-on's creations, maps, heap size queries and
#       compiles at random from seed S (a new one, printed, by default); ends with
#       "soak: N frames, F failures injected, 0 errors, 0 leaks"
cmd_soak() {
  local asan=0 rate="" args=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --asan) asan=1 ;;
      --rate | --seed)
        [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: ./dev.sh soak [--asan] [frames] [--rate N] [--seed S]"; return 2; }
        if [ "$1" = --rate ]; then rate=$2; else args+=(--seed "$2"); fi
        shift ;;
      *)
        [[ "$1" =~ ^[1-9][0-9]*$ ]] || { echo "usage: ./dev.sh soak [--asan] [frames] [--rate N] [--seed S]"; return 2; }
        args+=("$1") ;;
    esac
    shift
  done
  install_packages
  if [ "$asan" = 1 ]; then
    configure_build linux-debug sunweft_soak
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1" \
      ./build/linux-debug/tests/sunweft_soak "${args[@]}" --fail-rate "${rate:-200}"
  else
    configure_build linux-tsan sunweft_soak
    [ -n "$rate" ] && args+=(--fail-rate "$rate")
    TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1} ./build/linux-tsan/tests/sunweft_soak "${args[@]}"
  fi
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
  release) shift; cmd_release "$@" ;;
  fuzz) shift; cmd_fuzz "$@" ;;
  soak) shift; cmd_soak "$@" ;;
  stress) shift; cmd_stress "$@" ;;
  *) echo "usage: ./dev.sh test|replay|bench|windows|release|fuzz|soak|stress"; exit 2 ;;
esac
