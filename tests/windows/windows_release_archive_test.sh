#!/usr/bin/env bash
# The release archive of the built library (tools/release/release_archive.sh):
# - made twice, from files of other dates and permissions, in another time zone and under another
#   umask, it is the same bytes, each file dated as asked, and its checksum file checks;
# - it is named after the version the library shows and lists exactly the game's folders' files,
#   in their order, without folder entries;
# - what it holds is the built library, the player's guide and the shader program, byte for byte.
#   windows_release_archive_test.sh SOURCE_DIR LIBRARY VERSION WORK_DIR
set -uo pipefail
source_dir=$1 library=$2 version=$3 work=$4
script="$source_dir/tools/release/release_archive.sh"
date=1700000000  # 2023-11-14 22:13:20 UTC
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

rm -rf "$work" && mkdir -p "$work/a" "$work/b" "$work/other" "$work/unpacked" || exit 1

# The first archive as a release makes it; the second from a copy of the library that is newer
# and readable by its owner alone.
(umask 022 && TZ=UTC0 "$script" --dll "$library" --date "$date" --out "$work/a") >"$work/a.out" || fail "the first run: $(cat "$work/a.out")"
cp "$library" "$work/other/Sunweft.addon64" && chmod 600 "$work/other/Sunweft.addon64"
touch -d '2031-05-06 07:08:09' "$work/other/Sunweft.addon64"
(umask 077 && TZ=Pacific/Auckland "$script" --dll "$work/other/Sunweft.addon64" --date "$date" --out "$work/b") \
  >"$work/b.out" || fail "the second run: $(cat "$work/b.out")"

name="Sunweft-${version// /-}.zip"
zip_a="$work/a/$name"
[ -f "$zip_a" ] || fail "no $name in the output: $(ls "$work/a")"
[ "$(ls "$work/a")" = "$(printf '%s\n' "$name" "$name.sha256")" ] || fail "the output holds more than the archive and its checksum: $(ls "$work/a")"
grep -q "^archive: $zip_a\$" "$work/a.out" || fail "the archive's path is not printed: $(cat "$work/a.out")"
grep -q "^sha256: $(sha256sum "$zip_a" | cut -d' ' -f1)\$" "$work/a.out" || fail "the checksum printed is not the archive's: $(cat "$work/a.out")"
cmp "$zip_a" "$work/b/$name" || fail "two runs gave different archives"
cmp "$work/a/$name.sha256" "$work/b/$name.sha256" || fail "two runs gave different checksum files"
(cd "$work/a" && sha256sum --check --quiet "$name.sha256") || fail "the checksum file does not check"
grep -aqF "$version" "$library" || fail "the library does not hold the version \"$version\" the archive is named after"

expected="bin/x64_dx12/Sunweft.addon64
bin/x64_dx12/Sunweft-guide.txt
bin/x64_dx12/Sunweft/Sunweft-original.hlsl"
listing=$(cmake -E tar tf "$zip_a")
[ "$listing" = "$expected" ] || fail "the listing is
$listing
and not
$expected"

# Unpacked in UTC, as the archive's times are written, each file carries the date given.
(cd "$work/unpacked" && TZ=UTC0 cmake -E tar xf "$zip_a") || fail "the archive does not unpack"
while read -r path; do
  [ "$(stat -c %Y "$work/unpacked/$path")" = "$date" ] || fail "$path is dated $(stat -c %y "$work/unpacked/$path")"
done <<<"$expected"
cmp "$work/unpacked/bin/x64_dx12/Sunweft.addon64" "$library" || fail "the library inside is not the built one"
cmp "$work/unpacked/bin/x64_dx12/Sunweft-guide.txt" "$source_dir/docs/player-guide.md" || fail "the guide inside is not docs/player-guide.md"
cmp "$work/unpacked/bin/x64_dx12/Sunweft/Sunweft-original.hlsl" "$source_dir/renderer/shaders/Sunweft.hlsl" ||
  fail "the shader program inside is not renderer/shaders/Sunweft.hlsl"

[ "$failures" -eq 0 ] || exit 1
echo "release archive: $name, the same bytes twice, its listing and contents as built"
