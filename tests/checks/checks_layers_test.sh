#!/usr/bin/env bash
# The layering check on a small tree of its own: each row a file, the include on its second line
# and what the check must say of it ("ok": nothing). The whole tree must fail with exactly the
# lines expected; the tree of the "ok" rows alone must pass in silence.
set -euo pipefail

check="$(cd "$(dirname "$0")" && pwd)/checks_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | include | expected ("ok", or the layers named in the message)
CASES='
frame/frame_a.cpp|settings/settings_model.hpp|ok
frame/frame_b.cpp|frame/frame_module.hpp|ok
core/core_a.cpp|diagnostics/ui/diagnostics_ui_report.hpp|ok
diagnostics/ui/diagnostics_ui_a.cpp|settings/ui/settings_ui_details.hpp|ok
settings/ui/settings_ui_a.cpp|frame/frame_facts.hpp|ok
platform/host_a.hpp|platform/host_api.hpp|ok
sim/sim_a.cpp|platform/os.hpp|ok
sim/game/sim_game_a.cpp|sim/scene/sim_scene.hpp|ok
sim/gpu/sim_gpu_a.cpp|sim/host/sim_device.hpp|ok
sim/gpu/sim_gpu_b.cpp|sim/scene/sim_scene.hpp|sim/gpu sim/scene
sim/scene/sim_scene_a.cpp|platform/os.hpp|sim/scene platform
tracking/tracking_a.cpp|frame/frame_module.hpp|tracking frame
base/base_a.hpp|core/core_addon.hpp|base core
settings/settings_a.cpp|settings/ui/settings_ui_tab.hpp|settings settings/ui
renderer/renderer_a.cpp|tracking/tracking_module.hpp|renderer tracking
frame/frame_c.cpp|capture/capture_state.hpp|frame capture
settings/ui/settings_ui_b.cpp|diagnostics/ui/diagnostics_ui_report.hpp|settings/ui diagnostics/ui
diagnostics/diagnostics_a.cpp|diagnostics/ui/diagnostics_ui_developer.hpp|diagnostics diagnostics/ui
platform/posix/entry_a.cpp|core/core_entry.hpp|platform core
sim/sim_b.cpp|frame/frame_module.hpp|sim frame
capture/capture_a.cpp|gtest/gtest.h|capture outside the layers
'

make_tree() {  # dir, rows ("ok" only when $2 is "ok")
  local dir=$1 only_ok=$2 file inc expected
  while IFS='|' read -r file inc expected; do
    [ -n "$file" ] || continue
    [ "$only_ok" = ok ] && [ "$expected" != ok ] && continue
    mkdir -p "$dir/$(dirname "$file")"
    printf '// a file of the check'"'"'s own tree\n  #  include "%s"\n' "$inc" >"$dir/$file"
  done <<<"$CASES"
}

# shellcheck source=checks_test_support.sh
source "$(dirname "$0")/checks_test_support.sh"

make_tree "$work/all" all
make_tree "$work/ok" ok
expected=$(while IFS='|' read -r file inc layers; do
  [ -n "$file" ] && [ "$layers" != ok ] || continue
  from=${layers%% *}
  to=${layers#* }
  echo "$file:2: #include \"$inc\" (layer $from may not include layer $to)"
done <<<"$CASES" | sort)
expect_both_trees "$check" "$work/all" "$work/ok" "$expected"

[ "$fails" -eq 0 ] && echo "checks_layers_test: every case as expected"
exit "$fails"
