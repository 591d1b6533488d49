#!/usr/bin/env bash
# Runs an Octave expression under valgrind's memcheck and fails on any
# invalid access or use of uninitialised memory, and on memory definitely
# lost during a module call: a loss record whose stack passes through
# Octave's call_mex. Octave's own start-up losses are not the modules'.
#
#   valgrind_octave.sh VALGRIND OCTAVE_CLI LOG EXPRESSION
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 VALGRIND OCTAVE_CLI LOG EXPRESSION" >&2; exit 2; }
valgrind=$1 octave=$2 log=$3 expression=$4

status=0
"$valgrind" --tool=memcheck --leak-check=full --show-leak-kinds=definite --num-callers=50 \
  --log-file="$log" "$octave" --no-history --no-gui --norc --quiet --eval "$expression" || status=$?

errors=$(grep -cE '^==[0-9]+== (Invalid (read|write|free)|Mismatched free|Conditional jump|Use of uninitialised|Syscall param)' "$log" || true)
# Loss records, one a paragraph: keep those allocated inside a module call.
lost=$(awk '
  /definitely lost in loss record/ { record = $0; inside = 0; next }
  record != "" && /call_mex/ { inside = 1 }
  record != "" && /^==[0-9]+== *$/ { if (inside) { print record; n++ } record = "" }
  END { if (record != "" && inside) print record }
' "$log")
echo "valgrind: $errors invalid accesses or uses of uninitialised memory;" \
     "$(grep -c . <<<"$lost" || true) loss records from module calls (log: $log)"
[ -n "$lost" ] && sed 's/^/  /' <<<"$lost"
[ "$status" -eq 0 ] || { echo "FAIL: Octave exited with status $status"; exit 1; }
[ "$errors" -eq 0 ] && [ -z "$lost" ] || { echo "FAIL: see $log"; exit 1; }
echo "OK"
