#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it. With arguments, checks those
# files; without, every tracked C++ file of the repository.
set -euo pipefail
cd "$(dirname "$0")/../.."
format=${CLANG_FORMAT:-clang-format-14}
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' ':!:fuzz/corpus/**')
fi
((${#files[@]})) || exit 0
"$format" --dry-run -Werror --style=file "${files[@]}"
