#!/usr/bin/env bash
# The naming check on a small tree of its own: each row a file, one declaration in it, and what
# the check must say of it ("ok": nothing, else the words of its message). The whole tree must
# fail with exactly the lines expected; the tree of the "ok" rows alone must pass in silence.
set -euo pipefail

check="$(cd "$(dirname "$0")" && pwd)/checks_naming.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | declaration | expected ("ok", or "<kind> <name> (<rule>)")
CASES='
frame/frame_a.hpp|struct ListRecord { int draw_count; };|ok
frame/frame_b.hpp|void find_list(int list_key);|ok
frame/frame_c.hpp|void take_stamps_list_locked(int record);|ok
frame/frame_d.hpp|bool BuildShaders();|ok
frame/frame_e.hpp|void EnsureDepthCopy_depth_copy_locked();|ok
platform/host_a.hpp|struct command_list { void Text(const char* fmt) const; };|ok
bench/bench_a.cpp|void BM_IdleDraw(int state) {}|ok
core/core_a.cpp|extern "C" void SunweftFrameFacts() {}|ok
frame/frame_f.hpp|void FindList(int list);|prototype FindList (a function is snake_case)
frame/frame_g.hpp|struct list_record { int n; };|struct list_record (a type is PascalCase)
frame/frame_h.hpp|void take_stamps_locked(int record);|prototype take_stamps_locked (a _locked name says its lock: _<lock>_locked)
frame/frame_i.hpp|void take_stamps_table_locked(int record);|prototype take_stamps_table_locked (a _locked name says its lock: _<lock>_locked)
renderer/renderer_a.hpp|int LightSize = 2;|variable LightSize (a variable is snake_case)
renderer/renderer_b.hpp|struct Passes { int drawCount; };|member drawCount (a member is snake_case)
renderer/renderer_c.hpp|enum class Pass { Scatter, composite };|enumerator Scatter (an enumerator is snake_case)
'

make_tree() {  # dir, rows ("ok" only when $2 is "ok")
  local dir=$1 only_ok=$2 file decl expected
  while IFS='|' read -r file decl expected; do
    [ -n "$file" ] || continue
    [ "$only_ok" = ok ] && [ "$expected" != ok ] && continue
    mkdir -p "$dir/$(dirname "$file")"
    printf '// a file of the check'"'"'s own tree\n%s\n' "$decl" >"$dir/$file"
  done <<<"$CASES"
}

# shellcheck source=checks_test_support.sh
source "$(dirname "$0")/checks_test_support.sh"

make_tree "$work/all" all
make_tree "$work/ok" ok
expected=$(while IFS='|' read -r file decl said; do
  [ -n "$file" ] && [ "$said" != ok ] || continue
  echo "$file:2: $said"
done <<<"$CASES" | sort)
expect_both_trees "$check" "$work/all" "$work/ok" "$expected"

[ "$fails" -eq 0 ] && echo "checks_naming_test: every case as expected"
exit "$fails"
