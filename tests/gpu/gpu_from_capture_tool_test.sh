#!/usr/bin/env bash
# The maintainer's two commands end to end, each in a process of its own: sunweft-replay --capture
# writes a bundle and prints its path; sunweft-replay --from-capture plays it on a fresh add-on
# (its shader program built on the add-on's own thread, as in the game) and must render the light:
# the Details say it runs, the four pictures exist, and the light changed the image. A few plays
# of the frame are enough for that (the light's settling is the gpu test's FromCapture case).
# Usage: gpu_from_capture_tool_test.sh REPLAY OUT_DIR
set -euo pipefail
replay=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }

"$replay" --capture --frames 8 --out "$out/live" >"$out/live.log" 2>&1 || fail "the capture run failed"
bundle=$(sed -n 's/^capture | \(.*\/Sunweft\/capture-[0-9-]*\)$/\1/p' "$out/live.log" | tail -1)
[ -n "$bundle" ] && [ -f "$bundle/manifest.txt" ] || fail "no bundle path printed (or no manifest there)"

"$replay" --from-capture "$bundle" --out "$out/replayed" --frames 8 --set Steps=16 >"$out/replayed.log" 2>&1 ||
  fail "the replay of $bundle failed: $(tail -3 "$out/replayed.log")"
grep -q '^overlay | Running: ' "$out/replayed.log" ||
  fail "the replayed frame did not render the light: $(grep '^overlay | Not' -A1 "$out/replayed.log" || true)"
for p in before after light-alone side-by-side; do
  [ -s "$out/replayed/$p.png" ] || fail "$p.png not written"
done
if cmp -s "$out/replayed/before.png" "$out/replayed/after.png"; then fail "after.png is the image before the light"; fi
echo "from-capture tool: $bundle replayed with the light"
