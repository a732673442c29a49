#!/bin/sh
# The Windows builds' emulator for their test programs:
#   wine-started.sh WINE PROGRAM [ARGUMENT ...]
# Wine starts a 64-bit program from its 32-bit loader through its start
# program. Now and then, on a loaded machine, the new process cannot come
# up (wine cannot map its shared data where it must); the start program
# then says so on standard output and ends with 1, the program never having
# run. Such a start is made again, four starts in all at most; standard
# output is held until the program ends, to tell.
wine=$1
shift
out=$(mktemp) || exit 125
trap 'rm -f "$out"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start=1
while :; do
  status=0
  "$wine" "$@" >"$out" || status=$?
  if [ "$status" -ne 1 ] || [ "$start" -eq 4 ] ||
    ! grep -q '^Application could not be started, or no application associated with the specified file\.' "$out"; then
    cat "$out"
    exit "$status"
  fi
  echo "wine could not start $1; starting it again" >&2
  start=$((start + 1))
done
