#!/usr/bin/env bash
# The layering check: reads every #include "..." of the add-on's folders and of sim/, and fails,
# printing each include that crosses the rule as
#   file:line: #include "x" (layer A may not include layer B)
# The rule is the table below (docs/architecture.md, "Who may include whom", shows the same).
# Usage: checks_layers.sh [ROOT]   (ROOT: the repository, by default the one holding this script)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}

# The add-on's layers, lowest first, one tier a line. A file may include its own layer and any
# layer of a lower tier; layers of one tier may not include each other. Above the last tier, the
# tools, the benchmarks and the tests may include anything (they are not read here).
TIERS='
platform
base
settings tracking renderer
frame capture
diagnostics
settings/ui
diagnostics/ui
core
'

# sim/ by its own rule: "folder: the layers it may include". A sim/ folder without a row of its
# own takes the row of the nearest folder above it that has one; a layer named here that ends in
# "/*" stands for that folder and every folder under it.
SIM_RULES='
sim: platform sim/*
sim/scene: sim/scene
sim/host: platform sim/host
sim/gpu: platform sim/host sim/gpu
sim/game: platform sim/host sim/scene sim/game
sim/imgui: platform sim/host sim/scene sim/imgui
sim/modules: platform sim/host sim/modules
'


# Every C++ file of the checked folders, handed to the reader in batches (xargs fails when one does).
cd "$root"
folders=()
for f in platform base settings tracking renderer frame capture diagnostics core sim; do [ -d "$f" ] && folders+=("$f"); done
[ ${#folders[@]} -gt 0 ] || exit 0
find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 -r awk -v tiers="$TIERS" -v sim_rules="$SIM_RULES" '
  function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  BEGIN {
    n = split(tiers, lines, "\n")
    tier_count = 0
    for (i = 1; i <= n; ++i) {
      line = trim(lines[i])
      if (line == "") continue
      ++tier_count
      k = split(line, names, /[ \t]+/)
      for (j = 1; j <= k; ++j) { tier[names[j]] = tier_count; layer_count++; layers[layer_count] = names[j] }
    }
    n = split(sim_rules, lines, "\n")
    for (i = 1; i <= n; ++i) {
      line = trim(lines[i])
      if (line == "") continue
      colon = index(line, ":")
      folder = trim(substr(line, 1, colon - 1))
      sim_allowed[folder] = " " trim(substr(line, colon + 1)) " "
      sim_folders[folder] = 1
    }
    failed = 0
  }
  # The layer of a path: the longest layer that is a folder prefix of it; "" for none.
  function layer_of(path,    best, i, name, f) {
    if (path ~ /^sim\//) {
      f = path
      sub(/\/[^\/]*$/, "", f)  # the file'"'"'s folder
      while (f != "" && !(f in sim_folders)) { if (f !~ /\//) { f = ""; break } sub(/\/[^\/]*$/, "", f) }
      return f == "" ? "sim" : f
    }
    best = ""
    for (i = 1; i <= layer_count; ++i) {
      name = layers[i]
      if (index(path, name "/") == 1 && length(name) > length(best)) best = name
    }
    return best
  }
  function sim_may(from, to_path,    list, k, items, m, item, base) {
    list = sim_allowed[from]
    k = split(trim(list), items, /[ \t]+/)
    for (m = 1; m <= k; ++m) {
      item = items[m]
      if (item ~ /\/\*$/) {
        base = substr(item, 1, length(item) - 2)
        if (index(to_path, base "/") == 1) return 1
      } else if (item == layer_of(to_path)) {
        return 1
      }
    }
    return 0
  }
  FNR == 1 {
    file = FILENAME
    from = layer_of(file)
  }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    inc = $0
    sub(/^[^"]*"/, "", inc)
    sub(/".*$/, "", inc)
    to = layer_of(inc)
    ok = 0
    if (from ~ /^sim/) {
      ok = sim_may(from, inc)
    } else if (to != "" && to == from) {
      ok = 1
    } else if (to != "" && (to in tier) && tier[to] < tier[from]) {
      ok = 1
    }
    if (!ok) {
      printf "%s:%d: #include \"%s\" (layer %s may not include layer %s)\n", file, FNR, inc, from, (to == "" ? "outside the layers" : to)
      failed = 1
    }
  }
  END { exit failed }
'
