#!/bin/sh
# The Windows builds' emulator for their test programs:
#   wine-started.sh PREFIX WINE PROGRAM [ARGUMENT ...]
# Wine runs in the prefix WINEPREFIX names, else in PREFIX (the build's
# own, made at the first start, one start at a time), quietly and with no
# window, and no menu entry: never in the user's own ~/.wine or menus.
# Wine starts a 64-bit program from its 32-bit loader through its start
# program. Now and then, on a loaded machine, the new process cannot come
# up (wine cannot map its shared data where it must); the start program
# then says so on standard output and ends with 1, the program never having
# run. Such a start is made again, four starts in all at most; standard
# output is held until the program ends, to tell.
prefix=$1
wine=$2
shift 2
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$prefix"
  export WINEDEBUG="${WINEDEBUG--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml,winemenubuilder.exe=}"
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix" || exit 125
    # The build runs several test programs at once; the first makes the
    # prefix, and the others wait for it.
    flock "$prefix.lock" sh -c '
      [ -f "$WINEPREFIX/system.reg" ] && exit 0
      "$1" wineboot --init </dev/null >/dev/null 2>&1
      wineserver -w' sh "$wine" || exit 125
  fi
fi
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
