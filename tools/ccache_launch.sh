#!/usr/bin/env bash
# The build's compiler launcher: ccache <compiler> <arguments>, with keys that hold in a clone in any
# folder, and a checksum beside each precompiled header.
#
# A precompiled header's bytes differ each time the same inputs are compiled, and ccache keys every
# file built on the header by those bytes: wherever the header itself is compiled anew (a clone whose
# cache no longer holds it), every file built on it would miss. With pch_external_checksum ccache
# keys those files by <header>.gch.sum (clang: .pch.sum) instead, which is written here from what the
# header's compile read: its compile line without the clone's folder, the compiler's version and each
# file's content.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR=$root CCACHE_PCH_EXTSUM=true
# What ccache needs to cache files built with a precompiled header.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

ccache=$1
shift
out=
depfile=
args=("$@")
# ccache makes paths relative only in the compiler's own options; the compile runs in the build folder,
# so the precompiled header clang reads through -Xclang -include is named relative to it here.
for ((i = 1; i < ${#args[@]}; i++)); do
  if [[ ${args[i - 1]} == -Xclang && ${args[i]} == "$PWD"/* ]]; then args[i]=${args[i]#"$PWD"/}; fi
done
set -- "${args[@]}"
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  case ${args[i]} in
    -o) out=${args[i + 1]} ;;
    -MF) depfile=${args[i + 1]} ;;
  esac
done
if [[ ($out != *.gch && $out != *.pch) || -z $depfile ]]; then
  exec "$ccache" "$@"
fi

# A checksum left from an earlier header must never stand for a new one.
rm -f "$out.sum"
# clang's header names the folder it was compiled in and is refused once that folder is gone: it is
# compiled here each time (the files built on it still hit, keyed by the checksum).
if [[ $out == *.pch ]]; then
  "$@" || exit
else
  "$ccache" "$@" || exit
fi
{
  printf '%s\n' "${@//"$root"/}"
  "$1" --version
  # The depfile: "<target>: <file> <file> \" lines, relative to the build folder or absolute.
  sed -e '1s/^[^:]*://' -e 's/\\$//' "$depfile" | tr -s ' \t' '\n\n' | sed '/^$/d' | LC_ALL=C sort -u |
    xargs -r -d '\n' sha256sum | sed "s|$root/||"
} | sha256sum | cut -d' ' -f1 >"$out.sum.tmp" && mv "$out.sum.tmp" "$out.sum" && exit 0
# Without the checksum ccache keys the files by the header's own bytes: right, but only in this clone.
rm -f "$out.sum.tmp"
echo "ccache_launch.sh: no checksum for $out" >&2
