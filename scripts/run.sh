#!/usr/bin/env bash
# Builds quomup and runs it: in DIR when one is given, otherwise on a fresh
# copy of the bundled Beta6 sample board, which is then listed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
# The tool alone, so that no test package is needed; CMake finds the presets
# in the current directory, while DIR is taken from where the user stands.
(cd "$root" && cmake --preset tool >/dev/null && cmake --build --preset tool >/dev/null)
tool="$root/build/tool/quomup"

if [ $# -gt 0 ]; then
  cd "$1"
  exec "$tool"
fi

board=$(mktemp -d "${TMPDIR:-/tmp}/quomup-sample.XXXXXX")
cp "$root"/samples/beta6/QUOMBAR.* "$board"/
echo "Sample Beta6 board copied to $board"
status=0
(cd "$board" && "$tool") || status=$?
echo
echo "Files in $board after the run:"
ls -l "$board"
exit "$status"
