#!/usr/bin/env bash
# The naming check: lists every name the C++ sources define (universal-ctags) and fails, printing
#   file:line: kind name (what the rule wants)
# for each that breaks the rule of docs/architecture.md ("Names"):
# - types PascalCase; functions, variables, fields, enumerators and namespaces snake_case;
# - a function whose caller holds a lock ends in _<lock>_locked, <lock> one of LOCKS below;
# - kept as they are: the names in checks_naming_exempt.txt (the names the design gives, and the
#   outside interfaces' names), the benchmarks' BM_ names (the figures quote them), the exports
#   the host looks up (Sunweft...), and in platform/ the interfaces' own snake_case type names;
# - tools/gpucost/gpucost_spirv.hpp, whose constants are SPIR-V's opcode names, is not read.
# Usage: checks_naming.sh [ROOT]   (ROOT: the repository, by default the one holding this script)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$(cd "$here/../.." && pwd)}

# The locks a _locked name may say, each the name its record's comment gives it.
LOCKS='list renderer depth_copy indoor capture slots records load device backend post views lighting'

command -v ctags >/dev/null || { echo "checks_naming: ctags (universal-ctags) is missing"; exit 2; }
cd "$root"
files=$(find . -path ./build -prune -o -path ./dist -prune -o -path ./third_party -prune -o \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print | sed 's|^\./||' |
  grep -v '^tools/gpucost/gpucost_spirv\.hpp$' | sort)
[ -n "$files" ] || { echo "checks_naming: no sources under $root"; exit 2; }
# shellcheck disable=SC2086
ctags -x --languages=C++ --language-force=C++ --c++-kinds=+p-l --fields=+S \
  --_xformat='%K|%N|%F|%n|%s' $files 2>/dev/null |
  awk -v exempt="$here/checks_naming_exempt.txt" -v lock_words="$LOCKS" -f "$here/checks_naming.awk"
