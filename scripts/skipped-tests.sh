#!/bin/sh
# Lists each test that ctest ran in BUILD and skipped, and each row of a
# table that a test passed over, with the reason the test gave:
#   scripts/skipped-tests.sh BUILD [NAME]
# NAME (the build's, by default its folder) begins each line.
set -eu
build=$1
name=${2:-$(basename "$build")}
log=$build/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "$0: $log: no test has run in $build" >&2; exit 1; }
# Google Test writes a skip as "FILE:LINE: Skipped", the reason on the
# lines after it, then "[  SKIPPED ] TEST (N ms)"; a row passed over is
# "[ skipped row ] ROW: REASON" inside the test that goes on with the rest.
awk -v name="$name" '
  /^\[ RUN      \] / { test = $4; reason = ""; reading = 0; next }
  / Skipped$/ { reading = 1; next }
  reading && /^Google Test trace:/ { reading = 0; next }
  reading && /^\[  SKIPPED \] / { reading = 0 }
  reading { reason = reason == "" ? $0 : reason " " $0; next }
  /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
    print name ": skipped " $4 ": " reason; tests++; next
  }
  /^\[ skipped row \] / {
    row = $0; sub(/^\[ skipped row \] /, "", row)
    print name ": skipped in " test ": " row; rows++
  }
  END {
    printf "%s: %d %s and %d %s of tables skipped\n", name, tests,
      tests == 1 ? "test" : "tests", rows, rows == 1 ? "row" : "rows"
  }
' "$log"
