#!/usr/bin/env bash
# The release archives of scripts/package.sh, each unzipped into a fresh
# folder: the Windows archive must hold exactly the user's files, its modules
# those of the cross build; the source archive must build with build_mex in
# Octave inside the unzipped folder and give the CMake build's bits
# (src_archive_test.m).
#   archives_test.sh SOURCE_ROOT WINDOWS_BIN_DIR CMAKE_MEX_DIR OCTAVE_CLI
set -euo pipefail
root=$1 winbin=$2 cmake_mex=$3 octave=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
require() { "$@" || { echo "FAILED: $*"; exit 1; }; }
version=$(sed -n '2s/^% Version \([^ ]*\).*/\1/p' "$root/toolbox/Contents.m")
top=edgesmooth-$version

# Files below a folder, one relative path a line, sorted.
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

win_zip=$(bash "$root/scripts/package.sh" win64 "$work" "$winbin")
require test "$(basename "$win_zip")" = "$top-win64.zip"
mkdir "$work/win64"
unzip -q "$win_zip" -d "$work/win64"
expected="Contents.m
LICENSE
NEWS.md
README.txt
demo_edgesmooth.m
edgesmooth.m
edgesmooth_scales.m
edgesmooth_single.m
edgesmooth_single.mexw64
edgesmooth_triple.m
edgesmooth_triple.mexw64
private/edgesmooth_mex.mexw64"
require test "$(listing "$work/win64")" = "$(echo "$expected" | sed "s|^|$top/|")"
for m in edgesmooth_single edgesmooth_triple private/edgesmooth_mex; do
  require cmp "$work/win64/$top/$m.mexw64" "$winbin/$m.mexw64"
done
require cmp "$work/win64/$top/LICENSE" "$root/LICENSE"
require cmp "$work/win64/$top/NEWS.md" "$root/NEWS.md"
require grep -q "edgesmooth $version for MATLAB" "$work/win64/$top/README.txt"
echo "ok: contents of $(basename "$win_zip")"

src_zip=$(bash "$root/scripts/package.sh" src "$work")
require test "$(basename "$src_zip")" = "$top-src.zip"
mkdir "$work/src"
unzip -q "$src_zip" -d "$work/src"
expected="Contents.m
LICENSE
NEWS.md
README.txt
build_mex.m
demo_edgesmooth.m
edgesmooth.m
edgesmooth_scales.m
edgesmooth_single.m
edgesmooth_triple.m"
require test "$(listing "$work/src" | grep -v "^$top/src/")" = "$(echo "$expected" | sed "s|^|$top/|")"
require test -f "$work/src/$top/src/host/mex_interface.cpp"
require test -f "$work/src/$top/src/frontend/edgesmooth_mex.cpp"
# build_mex reads the checkout's own table of units and flags.
require cmp "$work/src/$top/src/units.txt" "$root/units.txt"
require bash "$here/units_table_test.sh" "$work/src/$top/src"
require test ! -e "$work/src/$top/src/host/mex"
echo "ok: contents of $(basename "$src_zip")"

mkdir "$work/home"
HOME=$work/home "$octave" --no-history --no-gui --norc --quiet --eval \
  "addpath('$here', '$root/tests/octave'); exit(src_archive_test('$work/src/$top', '$cmake_mex') > 0)"
