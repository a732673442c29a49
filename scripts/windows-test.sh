#!/usr/bin/env bash
# Builds quomup.exe for 64- and 32-bit Windows with mingw-w64, runs the unit
# tests under wine, then the tests of the real binary against each
# quomup.exe under wine, and makes each zip in build/packages.
#   scripts/windows-test.sh [windows-x64|windows-x86 ...]   (default: both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh windows
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(windows-x64 windows-x86)
started=$(date +%s)

# One wine prefix under the build tree and one wineserver for the whole run,
# so each program starts in milliseconds; no display, no Mono, no Gecko.
export WINEPREFIX="$root/build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
# Ends the server of a prefix, and removes the directory of its socket,
# which Debian's wine names in the prefix and leaves behind.
end_server() {
  local prefix=$1 name=""
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
  [ ! -f "$prefix/wineserver" ] || name=$(cat "$prefix/wineserver")
  case $name in
    wine-??????) rm -rf "${TMPDIR:-/tmp}/$name" ;;
  esac
}
stop_wine() { end_server "$WINEPREFIX"; }
# Each test of the real binary runs wine on a copy of this prefix with a
# server of its own, and ends that server as it ends (tests/emulators.cc);
# what a killed test left is ended here.
stop_test_wines() {
  local prefix
  for prefix in "$WINEPREFIX".tests/*; do
    [ -d "$prefix" ] || continue
    end_server "$prefix"
  done
  rm -rf "$WINEPREFIX.tests"
}
trap 'stop_wine; stop_test_wines' EXIT
start_wine() {
  # A server left by an earlier run on this prefix would refuse the new one.
  stop_wine
  wineserver -p
  # Its services keep whatever output they were given open: none, here.
  wineboot -i </dev/null >/dev/null 2>&1
  # No window of wine's own can open without a display; the null driver
  # keeps its desktop quiet on the terminal the tests read.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
    </dev/null >/dev/null 2>&1
}
start_wine
echo "wine prefix ready in $(($(date +%s) - started)) s"

jobs=$(nproc)
for target in "${targets[@]}"; do
  start=$(date +%s)
  echo "== $target: configure, build, unit tests under wine, zip"
  [ "$target" = "${targets[0]}" ] || start_wine
  cmake --workflow --preset "$target"
  exe="$root/build/$target/quomup.exe"
  # Static: the exe imports only the system's own DLLs.
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
  echo "$target: quomup.exe imports $imports"
  for dll in $imports; do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ntdll.dll) ;;
      *) echo "$target: quomup.exe imports $dll, not a system DLL" >&2; exit 1 ;;
    esac
  done

  # The zip holds the program, the README and the manual as text.
  zip="build/packages/quomup-$(sed -n 's/^project(quomup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-$target.zip"
  listing=$(cmake -E tar tf "$zip")
  for member in quomup.exe README.md quomup.txt; do
    grep -q "/$member\$" <<<"$listing" || {
      echo "$target: $zip lacks $member" >&2
      exit 1
    }
  done
  grep -q $'\r$' "build/$target/quomup.txt" || {
    echo "$target: quomup.txt does not end its lines with CR LF" >&2
    exit 1
  }

  echo "== $target: the tests of the real binary, run as quomup.exe under wine"
  # The preset $target-run is a native build of those tests alone, aimed at
  # build/$target/quomup.exe with wine in front of it.
  cmake --preset "$target-run" >/dev/null
  cmake --build --preset "$target-run"
  # The tests copy the prefix: its server ends first, so that nothing
  # writes it meanwhile.
  stop_wine
  ctest --preset "$target-run" -j "$jobs"
  stop_test_wines
  # ctest names the skipped groups; why each was skipped is in its output.
  sed -n 's/^skipped for quomup.exe: /'"$target"': skipped: /p' \
    "build/$target-run/Testing/Temporary/LastTest.log"
  echo "$target: done in $(($(date +%s) - start)) s"
done
ls -l build/packages/*windows*.zip
echo "windows: all done in $(($(date +%s) - started)) s"
