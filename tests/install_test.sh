#!/bin/sh
# Installs the build into a scratch prefix and packages it: the binary, its
# manual page and its documents land where they should, the page renders
# cleanly, and each package names the machine and the libraries that the
# binary it holds needs, holds that binary stripped, and has its own name.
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
test -f "$scratch/usr/share/man/man1/quomup.1.gz"
for file in README.md copyright changelog.gz; do
  test -f "$scratch/usr/share/doc/quomup/$file" || fail "no share/doc/quomup/$file"
done
[ "$("$@" "$scratch/usr/bin/quomup" --version)" = "quomup $version" ]

page=$(MANWIDTH=80 man --warnings -l "$scratch/usr/share/man/man1/quomup.1.gz" 2>"$scratch/warnings")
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
printf '%s\n' "$contents" | grep -q ' ./usr/share/man/man1/quomup.1.gz$'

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
# The static package is a package of its own, which takes the place of the
# default build's: dpkg -l tells which of the two is installed.
package=quomup
if [ "$linking" = static ]; then
  package=quomup-static
  for field in Provides Conflicts Replaces; do
    [ "$(dpkg-deb -f "$deb" "$field")" = quomup ] || fail "$deb: $field is not quomup"
  done
fi
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb: not the package $package"
[ "$(basename "$deb")" = "${package}_${version}_$architecture.deb" ] ||
  fail "$deb: the package $package's file is named ${package}_${version}_$architecture.deb"
for file in copyright changelog.gz; do
  printf '%s\n' "$contents" | grep -q " ./usr/share/doc/$package/$file\$" ||
    fail "$deb: no /usr/share/doc/$package/$file"
done
readelf -SW "$binary" | grep -q ' \.symtab ' && fail "$deb: the binary is not stripped"
# The release build's dynamic binary is hardened as Debian's own are: its
# relocations all made at the start and then read-only, checked memory and
# string calls, stack canaries. (The sanitizers' build is not a release.)
if [ "$linking" = dynamic ] &&
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
  readelf -dW "$binary" | grep -q 'FLAGS.*BIND_NOW' || fail "$deb: not linked with -z now"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$deb: not linked with -z relro"
  symbols=$(readelf --dyn-syms -W "$binary")
  printf '%s\n' "$symbols" | grep -q ' __[a-z]*_chk' ||
    fail "$deb: no checked call of _FORTIFY_SOURCE"
  printf '%s\n' "$symbols" | grep -q ' __stack_chk_fail' ||
    fail "$deb: no stack canary"
fi

# A static build is also an archive for any Linux: the binary, the manual
# page and the README under one folder named for the machine.
if [ "$linking" = static ]; then
  cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$scratch/package" >/dev/null
  archive=$(ls "$scratch"/package/quomup-*.tar.gz)
  top=$(basename "$archive" .tar.gz)
  tar tzf "$archive" | sort >"$scratch/listing"
  for file in bin/quomup share/man/man1/quomup.1.gz share/doc/quomup/README.md \
    share/doc/quomup/copyright; do
    grep -qx "$top/$file" "$scratch/listing" || fail "$archive: no $top/$file"
  done
  tar xzf "$archive" -C "$scratch"
  cmp "$scratch/$top/bin/quomup" "$binary"
  cmp "$scratch/$top/share/doc/quomup/README.md" "$(dirname "$0")/../README.md"
  echo "archived: $(basename "$archive")"
fi
echo "installed and packaged: $(basename "$deb") ($architecture, $linking)"
