#!/bin/sh
# Installs the build into a scratch prefix and packages it: the binary and
# its manual page land where they should, the page renders cleanly, and each
# package names the machine and the libraries that the binary it holds needs.
#   install_test.sh BUILD VERSION [EMULATOR...]
# The words after VERSION run the build's programs (qemu-user and its
# options) where they are for another machine.
set -eu
build=$1
version=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
test -x "$scratch/usr/bin/quomup"
test -f "$scratch/usr/share/man/man1/quomup.1"
[ "$("$@" "$scratch/usr/bin/quomup" --version)" = "quomup $version" ]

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
deb=$(ls "$scratch"/package/quomup*.deb)
contents=$(dpkg-deb -c "$deb")
printf '%s\n' "$contents" | grep -q ' ./usr/bin/quomup$'
printf '%s\n' "$contents" | grep -q ' ./usr/share/man/man1/quomup.1$'

# The machine and the linking of the binary in the package, read from the
# binary itself.
dpkg-deb -x "$deb" "$scratch/deb"
binary=$scratch/deb/usr/bin/quomup
header=$(readelf -h "$binary")
case $(printf '%s\n' "$header" | sed -n 's/^ *Machine: *//p') in
  AArch64) architecture=arm64 ;;
  ARM)
    architecture=armel
    printf '%s\n' "$header" | grep -q 'hard-float ABI' && architecture=armhf ;;
  *X86-64) architecture=amd64 ;;
  *) fail "$deb: a binary for an unknown machine" ;;
esac
linking=static
if readelf -lW "$binary" | grep -q INTERP || readelf -dW "$binary" | grep -q NEEDED; then
  linking=dynamic
fi
[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] ||
  fail "$deb: Architecture is not $architecture, the binary's"
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$linking" = static ]; then
  [ -z "$depends" ] || fail "$deb: a static binary that depends on $depends"
else
  [ -n "$depends" ] || fail "$deb: a dynamic binary that depends on nothing"
fi
# Two packages that differ never share a file name: the static one says so
# in its name, and both install as quomup.
[ "$(dpkg-deb -f "$deb" Package)" = quomup ] || fail "$deb: not the package quomup"
expected_name=quomup_${version}_$architecture.deb
if [ "$linking" = static ]; then
  expected_name=quomup-static_${version}_$architecture.deb
fi
[ "$(basename "$deb")" = "$expected_name" ] ||
  fail "$deb: a $linking package's file is named $expected_name"

# A static build is also an archive for any Linux: the binary, the manual
# page and the README under one folder named for the machine.
if [ "$linking" = static ]; then
  cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$scratch/package" >/dev/null
  archive=$(ls "$scratch"/package/quomup-*.tar.gz)
  top=$(basename "$archive" .tar.gz)
  tar tzf "$archive" | sort >"$scratch/listing"
  for file in bin/quomup share/man/man1/quomup.1 share/doc/quomup/README.md; do
    grep -qx "$top/$file" "$scratch/listing" || fail "$archive: no $top/$file"
  done
  tar xzf "$archive" -C "$scratch"
  cmp "$scratch/$top/bin/quomup" "$binary"
  cmp "$scratch/$top/share/doc/quomup/README.md" "$(dirname "$0")/../README.md"
  echo "archived: $(basename "$archive")"
fi
echo "installed and packaged: $(basename "$deb") ($architecture, $linking)"
