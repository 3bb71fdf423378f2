#!/usr/bin/env bash
# The generated asset table changes with the files' content, not only with their compressed sizes
# (the compiler cache keys its object by the source alone), and does not name the build folder.
set -euo pipefail
embed=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "embed_assets_check: $*" >&2
  exit 1
}
mkdir -p one two
printf 'export const label = "north";\n' >one/app.js
printf 'export const label = "south";\n' >two/app.js
"$embed" one generated/assets_data.cpp
cp generated/assets_data.cpp first.cpp
first_size=$(stat -c %s generated/assets_data.bin)
"$embed" two generated/assets_data.cpp
[[ $(stat -c %s generated/assets_data.bin) == "$first_size" ]] || fail "the two blobs differ in size; the case needs equal sizes"
! cmp -s first.cpp generated/assets_data.cpp || fail "the same source for other content"
! grep -qF "$work" generated/assets_data.cpp || fail "the source names the build folder"
grep -qF '.incbin \"generated/assets_data.bin\"' generated/assets_data.cpp || fail "the blob is not named relative to the build folder"
