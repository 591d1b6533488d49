#!/usr/bin/env bash
# Release archives, named after the version on the second line of
# toolbox/Contents.m. Prints the path of the archive it made.
#   scripts/package.sh octave OUTDIR          edgesmooth-<version>.tar.gz, the Octave package
#   scripts/package.sh src OUTDIR             edgesmooth-<version>-src.zip, sources with build_mex
#   scripts/package.sh win64 OUTDIR MEXDIR    edgesmooth-<version>-win64.zip, the .mexw64 of MEXDIR
#                                             (the front end's own from MEXDIR/private)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:?usage: $0 octave|src|win64 OUTDIR [MEXDIR]}
outdir=$(mkdir -p "${2:?output folder}" && cd "$2" && pwd)

# "% Version 0.2.0 21-Dec-2026"
read -r version day < <(sed -n '2s/^% Version \([^ ]*\) \(.*\)$/\1 \2/p' "$root/toolbox/Contents.m")
[ -n "$version" ] || { echo "package.sh: no version on line 2 of toolbox/Contents.m" >&2; exit 1; }
name=edgesmooth-$version

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top=$stage/$name
mkdir -p "$top"

# The C++ sources of the modules: every tracked (or new, not ignored) file of
# their folders, but not our own mex.h, which only builds outside a host; and
# the table of units and flags that the package's Makefile and build_mex read.
copy_sources() {
  local dest=$1
  mkdir -p "$dest"
  cp "$root/units.txt" "$dest/"
  (cd "$root" && git ls-files --cached --others --exclude-standard -- frontend common host single triple ':!host/mex') |
    while read -r f; do
      mkdir -p "$dest/$(dirname "$f")"
      cp "$root/$f" "$dest/$f"
    done
}

subst() {
  sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$(date -d "$day" +%F)/g" "$1"
}

case "$kind" in
  octave)
    subst "$root/packaging/octave/DESCRIPTION.in" > "$top/DESCRIPTION"
    cp "$root/LICENSE" "$top/COPYING"
    cp "$root/NEWS.md" "$top/NEWS"
    cp "$root/packaging/octave/INDEX" "$root/packaging/octave/pre_install.m" "$root/packaging/octave/post_install.m" "$top/"
    mkdir -p "$top/inst" "$top/src"
    cp "$root"/toolbox/{edgesmooth,edgesmooth_scales,edgesmooth_single,edgesmooth_triple,demo_edgesmooth,Contents}.m "$top/inst/"
    cp "$root/packaging/octave/Makefile" "$top/src/"
    copy_sources "$top/src"
    archive=$outdir/$name.tar.gz
    rm -f "$archive"
    tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$archive" "$name"
    ;;
  src)
    cp "$root"/toolbox/{edgesmooth,edgesmooth_scales,edgesmooth_single,edgesmooth_triple,demo_edgesmooth,Contents,build_mex}.m "$top/"
    cp "$root/LICENSE" "$root/NEWS.md" "$top/"
    subst "$root/packaging/README-src.txt" > "$top/README.txt"
    copy_sources "$top/src"
    archive=$outdir/$name-src.zip
    rm -f "$archive"
    (cd "$stage" && zip -qr "$archive" "$name")
    ;;
  win64)
    mexdir=${3:?folder of the .mexw64 modules}
    cp "$mexdir/edgesmooth_single.mexw64" "$mexdir/edgesmooth_triple.mexw64" "$top/"
    mkdir -p "$top/private"
    cp "$mexdir/private/edgesmooth_mex.mexw64" "$top/private/"
    cp "$root"/toolbox/{edgesmooth,edgesmooth_scales,edgesmooth_single,edgesmooth_triple,demo_edgesmooth,Contents}.m "$top/"
    cp "$root/LICENSE" "$root/NEWS.md" "$top/"
    subst "$root/packaging/README-win64.txt" > "$top/README.txt"
    archive=$outdir/$name-win64.zip
    rm -f "$archive"
    (cd "$stage" && zip -qr "$archive" "$name")
    ;;
  *)
    echo "package.sh: unknown kind '$kind' (octave, src or win64)" >&2
    exit 2
    ;;
esac
echo "$archive"
