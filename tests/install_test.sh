#!/bin/sh
# Installs the build into a scratch prefix and packages it: the binary and
# its manual page land where they should, and the page renders cleanly.
set -eu
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
test -x "$scratch/usr/bin/quomup"
test -f "$scratch/usr/share/man/man1/quomup.1"
[ "$("$scratch/usr/bin/quomup" --version)" = "quomup $version" ]

page=$(MANWIDTH=80 man --warnings -l "$scratch/usr/share/man/man1/quomup.1" 2>"$scratch/warnings")
if [ -s "$scratch/warnings" ]; then
  cat "$scratch/warnings" >&2
  exit 1
fi
for heading in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  printf '%s\n' "$page" | grep -qx "$heading" || { echo "no $heading section" >&2; exit 1; }
done
printf '%s\n' "$page" | grep -q "GGGG:OOOO"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/quomup_*.deb)
contents=$(dpkg-deb -c "$deb")
printf '%s\n' "$contents" | grep -q ' ./usr/bin/quomup$'
printf '%s\n' "$contents" | grep -q ' ./usr/share/man/man1/quomup.1$'
echo "installed and packaged: $(basename "$deb")"
