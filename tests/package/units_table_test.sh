#!/usr/bin/env bash
# units.txt against the sources beside it (a checkout's root, or src/ of the
# Octave package or the source archive): every .cpp of the modules' folders
# is a unit exactly once and every unit exists; each unit's instruction set
# has an isa row, its part and modules are known ones, and each module has
# one entry. A unit missing from the table would otherwise surface only when
# a build outside CMake fails to link.
#   units_table_test.sh DIR
set -euo pipefail
dir=$1
table=$dir/units.txt
fail() { echo "FAILED: $table: $*"; exit 1; }
[ -f "$table" ] || fail "missing"

# Rows of one kind, fields trimmed, one per line separated by tabs.
rows() {
  awk -F'|' -v kind="$1" 'function t(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    t($1) == kind { line = t($2); for (i = 3; i <= NF; i++) line = line "\t" t($i); print line }' "$table"
}
isas=$(rows isa | cut -f1)
modules=$(rows module | cut -f1)

listed=$(rows unit | cut -f1 | LC_ALL=C sort)
present=$(cd "$dir" && find frontend common host single triple -name '*.cpp' -not -path 'host/mex/*' | LC_ALL=C sort)
dups=$(uniq -d <<<"$listed")
[ -z "$dups" ] || fail "listed twice: $dups"
[ "$listed" = "$present" ] || fail "units and sources differ:
$(diff <(echo "$listed") <(echo "$present") | grep '^[<>]' | sed 's/^</  only in the table:/; s/^>/  not in the table:/')"

while IFS=$'\t' read -r path isa part module extra; do
  [ -z "$extra" ] || fail "$path: more than four fields"
  grep -qx -- "$isa" <<<"$isas" || fail "$path: instruction set '$isa' has no isa row"
  case $part in core|host|entry) ;; *) fail "$path: part '$part'" ;; esac
  [ -n "$module" ] || fail "$path: no module"
  for m in ${module//,/ }; do
    [ "$m" = all ] || grep -qx -- "$m" <<<"$modules" || fail "$path: module '$m' has no module row"
  done
done < <(rows unit)
while IFS=$'\t' read -r m folder entry; do
  [ "$(rows unit | awk -F'\t' -v m="$m" -v e="$entry" '$3 == "entry" && $4 == m && $1 == e' | wc -l)" -eq 1 ] \
    || fail "$m: its entry $entry is not exactly one entry unit of it"
done < <(rows module)
every=$(rows flags | awk -F'\t' '$1 == "every"')
[ "$(wc -l <<<"$every")" -eq 1 ] || fail "not exactly one 'flags | every' row"
grep -q -- '-ffp-contract=off.*'$'\t''/fp:strict$' <<<"$every" || fail "contraction not off for every unit: $every"
echo "ok: $table, $(wc -l <<<"$listed") units, $(wc -w <<<"$isas") instruction sets"
