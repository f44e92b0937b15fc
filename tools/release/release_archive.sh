#!/usr/bin/env bash
# The release as a player unpacks it into the game's folder:
#   bin/x64_dx12/Sunweft.addon64                the library
#   bin/x64_dx12/Sunweft-guide.txt              the player's guide (docs/player-guide.md)
#   bin/x64_dx12/Sunweft/Sunweft-original.hlsl  the shader program, a starting point for an override
#                                               (under a name the add-on does not read)
#
#   release_archive.sh --dll FILE --date EPOCH --out DIR
#       writes DIR/Sunweft-<version>.zip and DIR/Sunweft-<version>.zip.sha256 (sha256sum's format)
#       and prints the archive's path and its checksum
#   release_archive.sh --dll FILE --date EPOCH --layout DIR
#       writes the same files unpacked into DIR
#
# The version is base::addon_version of base/base_version.hpp, its spaces turned into hyphens.
# The same files and date give the same bytes, whoever runs it and wherever: the entries in the
# fixed order above, no folder entries, each file with the date given (seconds since 1970, UTC)
# and the permissions rw-r--r--, the zip's times in UTC and no extra fields (owner, access and
# change times).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)

die() {
  echo "release_archive.sh: $*" >&2
  exit 2
}

dll="" date="" out="" layout=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dll) dll=${2:-}; shift 2 ;;
    --date) date=${2:-}; shift 2 ;;
    --out) out=${2:-}; shift 2 ;;
    --layout) layout=${2:-}; shift 2 ;;
    *) die "unknown argument: $1" ;;
  esac
done
[ -f "$dll" ] || die "--dll: no such file: $dll"
[[ "$date" =~ ^[0-9]+$ ]] || die "--date: seconds since 1970, not \"$date\""
[ -n "$out" ] || [ -n "$layout" ] || die "give --out DIR or --layout DIR"

version=$(sed -n 's/^inline constexpr const char\* addon_version = "\([^"]*\)";$/\1/p' "$ROOT/base/base_version.hpp")
[ -n "$version" ] || die "no addon_version line in base/base_version.hpp"
name="Sunweft-${version// /-}"

# Archive path, then source, in the archive's order.
ENTRIES=(
  "bin/x64_dx12/Sunweft.addon64" "$dll"
  "bin/x64_dx12/Sunweft-guide.txt" "$ROOT/docs/player-guide.md"
  "bin/x64_dx12/Sunweft/Sunweft-original.hlsl" "$ROOT/renderer/shaders/Sunweft.hlsl"
)

stage() {  # folder
  local i path
  for ((i = 0; i < ${#ENTRIES[@]}; i += 2)); do
    path="$1/${ENTRIES[i]}"
    mkdir -p "$(dirname "$path")"
    cp "${ENTRIES[i + 1]}" "$path"
    chmod 644 "$path"
    touch -d "@$date" "$path"
  done
}

if [ -n "$layout" ]; then
  stage "$layout"
  exit 0
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
stage "$staging"
paths=()
for ((i = 0; i < ${#ENTRIES[@]}; i += 2)); do paths+=("${ENTRIES[i]}"); done
rm -f "$out/$name.zip" "$out/$name.zip.sha256"
# -X: no extra fields; -D: no folder entries. ZIPOPT would add options of its own.
(cd "$staging" && TZ=UTC0 env -u ZIPOPT -u ZIP zip -X -D -q "$out/$name.zip" "${paths[@]}")
(cd "$out" && sha256sum "$name.zip" >"$name.zip.sha256")
echo "archive: $out/$name.zip"
echo "sha256: $(cut -d' ' -f1 "$out/$name.zip.sha256")"
