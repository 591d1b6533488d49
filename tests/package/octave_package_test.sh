#!/usr/bin/env bash
# The Octave package: made by scripts/package.sh, checked for its layout,
# then installed into a temporary prefix by a clean Octave (its own HOME, no
# startup files) and used there (install_package_test.m).
#   octave_package_test.sh SOURCE_ROOT CMAKE_MEX_DIR OCTAVE_CLI
set -euo pipefail
root=$1 cmake_mex=$2 octave=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

require() { "$@" || { echo "FAILED: $*"; exit 1; }; }

tarball=$(bash "$root/scripts/package.sh" octave "$work")
version=$(sed -n '2s/^% Version \([^ ]*\).*/\1/p' "$root/toolbox/Contents.m")
require test "$(basename "$tarball")" = "edgesmooth-$version.tar.gz"
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
pkgdir=$work/unpacked/edgesmooth-$version
for f in DESCRIPTION COPYING INDEX NEWS inst/edgesmooth.m src/Makefile src/frontend/edgesmooth_mex.cpp; do
  require test -f "$pkgdir/$f"
done
# The Makefile reads the checkout's own table of units and flags.
require cmp "$pkgdir/src/units.txt" "$root/units.txt"
require bash "$here/units_table_test.sh" "$pkgdir/src"
require grep -qx "Version: $version" "$pkgdir/DESCRIPTION"
require grep -qx "Depends: octave (>= 6.1.0), image" "$pkgdir/DESCRIPTION"
require cmp "$pkgdir/COPYING" "$root/LICENSE"
echo "ok: layout of $(basename "$tarball")"

mkdir "$work/home"
cd "$work"
HOME=$work/home "$octave" --no-history --no-gui --norc --quiet --eval \
  "addpath('$here', '$root/tests/octave'); exit(install_package_test('$tarball', '$work/prefix', '$cmake_mex') > 0)"
