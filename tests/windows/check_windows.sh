#!/usr/bin/env bash
# Checks of the Windows modules, run by CTest in the native build.
#
#   check_windows.sh binary OBJDUMP LIBMX_DEF LIBMEX_DEF MODULE
#     MODULE exports exactly mexFunction, and imports only from libmx.dll and
#     libmex.dll (exactly the names their .def files list: every host
#     operation the module calls, the class queries of its input checks
#     among them, and nothing it does not call) and from the system's own
#     DLLs (KERNEL32.dll, msvcrt.dll or the UCRT). Every error the modules
#     raise carries an identifier: they import mexErrMsgIdAndTxt, never
#     mexErrMsgTxt.
#
#   check_windows.sh sets OBJDUMP UNITS_TABLE MODULE
#     MODULE's code holds the widest register of every x86-64 set of the
#     table's isa rows, so every x86 form is in it.
#
#   check_windows.sh wine WINE PREFIX WINDOWS_BIN RESULTS LINUX_DRIVER LINUX_SINGLE LINUX_TRIPLE LINUX_MEX
#     Runs the case table through the Linux modules and, under Wine, through
#     the .mexw64 modules in WINDOWS_BIN (the front end's in private/), and
#     compares the two result files byte for byte. PREFIX is the Wine
#     prefix, made on first use.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The names a .def file lists under EXPORTS, one a line.
def_names() {
  awk '{ sub(/;.*/, "") } NF == 0 { next }
       $1 == "EXPORTS" { on = 1; next } $1 == "LIBRARY" { next }
       on { print $1 }' "$1"
}

# The names of a .def file that MODULE must import: all but those marked
# "; only <another module>".
required_names() {
  awk -v module="$2" '{ only = "" }
       match($0, /;[[:space:]]*only[[:space:]]+[A-Za-z_]+/) { only = substr($0, RSTART, RLENGTH); sub(/.*only[[:space:]]+/, "", only) }
       { sub(/;.*/, "") } NF == 0 { next }
       $1 == "EXPORTS" { on = 1; next } $1 == "LIBRARY" { next }
       on && (only == "" || only == module) { print $1 }' "$1"
}

check_binary() {
  local objdump=$1 mx_def=$2 mex_def=$3 module=$4
  [ -f "$module" ] || fail "$module does not exist"
  local dump
  dump=$("$objdump" -p "$module")

  # "<dll> <name>" for every imported name; "<dll> #<ordinal>" for an import by ordinal.
  local imports
  imports=$(awk '
    /^[[:space:]]*DLL Name:/ { dll = $3; print dll " -"; next }
    /^[[:space:]]*vma:[[:space:]]+Hint\/Ord/ { inlist = 1; next }
    inlist && NF == 0 { inlist = 0; next }
    inlist && NF >= 3 { print dll " " $3; next }
    inlist && NF == 2 { print dll " #" $2 }
  ' <<<"$dump")
  # Names in the export table.
  local exports
  exports=$(awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && NF == 0 { on = 0 }
    on { sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print }
  ' <<<"$dump")

  echo "== $(basename "$module")"
  echo "exports:"
  sed 's/^/  /' <<<"$exports"
  echo "imports:"
  awk '$2 == "-" { print "  " $1; next } { print "    " $2 }' <<<"$imports"

  [ "$exports" = "mexFunction" ] || fail "the export table is not exactly mexFunction"
  if grep -qiE "^libmex\.dll mexErrMsgTxt\$" <<<"$imports"; then
    fail "imports mexErrMsgTxt: an error without an identifier (raise through mexErrMsgIdAndTxt)"
  fi
  grep -qiE "^libmex\.dll mexErrMsgIdAndTxt\$" <<<"$imports" || fail "does not import mexErrMsgIdAndTxt"

  local mx mex
  mx=$(def_names "$mx_def")
  mex=$(def_names "$mex_def")
  local dll name seen_mx=0 seen_mex=0
  while read -r dll name; do
    [ "$name" = "-" ] && continue
    case "${dll,,}" in
      libmx.dll)
        seen_mx=1
        grep -qxF -- "$name" <<<"$mx" || fail "$name from libmx.dll is not in $(basename "$mx_def")" ;;
      libmex.dll)
        seen_mex=1
        grep -qxF -- "$name" <<<"$mex" || fail "$name from libmex.dll is not in $(basename "$mex_def")" ;;
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      *) fail "imports $name from $dll, which is neither the host's nor the system's" ;;
    esac
  done <<<"$imports"
  [ $seen_mx = 1 ] && [ $seen_mex = 1 ] || fail "the host's operations are not imported from libmx.dll and libmex.dll"
  # The modules share the host layer, the front end's module's arrays of
  # three dimensions among it, so each calls every listed operation but
  # those marked for one module alone (the front end's options by name); a
  # listed name it does not import is a check or a call that went missing.
  local listed self
  self=$(basename "$module" .mexw64)
  for listed in $(required_names "$mx_def" "$self"); do
    grep -qiE "^libmx\.dll $listed\$" <<<"$imports" || fail "$listed is listed in $(basename "$mx_def") but not imported"
  done
  for listed in $(required_names "$mex_def" "$self"); do
    grep -qiE "^libmex\.dll $listed\$" <<<"$imports" || fail "$listed is listed in $(basename "$mex_def") but not imported"
  done
  echo "OK"
}

check_wine() {
  local wine=$1 prefix=$2 bin=$3 results=$4 driver=$5 single=$6 triple=$7 mex=$8
  mkdir -p "$results" "$prefix"
  "$driver" "$single" "$triple" "$mex" "$results/linux.txt" || fail "the Linux driver reported failures"

  # No display, no dialogs: no X server, none of the Mono or Gecko installers
  # that a new prefix would otherwise offer, and no menu entries in $HOME.
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" DISPLAY=
  unset WAYLAND_DISPLAY
  if [ ! -f "$prefix/system.reg" ]; then
    echo "making the Wine prefix $prefix"
    "$wine" wineboot --init >/dev/null 2>&1 || true
  fi
  rm -f "$results/windows.txt"
  # Relative names: the driver and the modules sit side by side with the test
  # host's libmx.dll and libmex.dll, and Windows finds them there.
  (cd "$bin" && "$wine" driver.exe edgesmooth_single.mexw64 edgesmooth_triple.mexw64 private/edgesmooth_mex.mexw64 \
     windows.txt) \
    || fail "the driver under Wine reported failures (or did not run)"
  mv "$bin/windows.txt" "$results/windows.txt"

  if ! cmp -s "$results/linux.txt" "$results/windows.txt"; then
    diff -u "$results/linux.txt" "$results/windows.txt" | head -40 >&2 || true
    fail "Windows and Linux results differ ($results/linux.txt, $results/windows.txt)"
  fi
  echo "OK: $(grep -c '^case ' "$results/linux.txt") cases, Windows and Linux results identical"
}

# Every x86-64 set of the table has code in the module: its widest
# register appears in the disassembly.
check_sets() {
  local objdump=$1 table=$2 module=$3 code register
  code=$("$objdump" -d "$module")
  while read -r register; do
    grep -q "%$register" <<<"$code" || fail "no $register register in $(basename "$module"): a set's code is missing"
  done < <(awk -F'|' 'function t(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
                      t($1) == "isa" && t($3) == "x86_64" && t($8) != "-" { print t($8) }' "$table")
  echo "OK"
}

mode=${1:-}
shift || true
case "$mode" in
  binary) [ $# -eq 4 ] || fail "usage: $0 binary OBJDUMP LIBMX_DEF LIBMEX_DEF MODULE"; check_binary "$@" ;;
  sets) [ $# -eq 3 ] || fail "usage: $0 sets OBJDUMP UNITS_TABLE MODULE"; check_sets "$@" ;;
  wine) [ $# -eq 8 ] || fail "usage: $0 wine WINE PREFIX WINDOWS_BIN RESULTS LINUX_DRIVER LINUX_SINGLE LINUX_TRIPLE LINUX_MEX"; check_wine "$@" ;;
  *) fail "usage: $0 binary ... | sets ... | wine ..." ;;
esac
