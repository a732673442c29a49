#!/usr/bin/env bash
# Installs the Debian packages that this machine lacks for a purpose:
#   build  to build the tool (CMake, Ninja, g++)
#   test   to build and run every test (adds GoogleTest, man, dpkg-dev, strace,
#          and a FAT file system through FUSE: fusefat, dosfstools)
#   ci     to run the sanitizer and fuzzing checks too (adds clang, libFuzzer)
# Nothing is installed that is already there. Needs root, or sudo.
set -euo pipefail
purpose=${1:-test}

need=()
want() { # want PACKAGE TEST...: PACKAGE is needed unless TEST succeeds
  local package=$1; shift
  "$@" >/dev/null 2>&1 || need+=("$package")
}
have() { command -v "$1"; }
want cmake have cmake
want ninja-build have ninja
want g++ have g++
if [ "$purpose" != build ]; then
  want libgtest-dev test -f /usr/include/gtest/gtest.h
  want man-db have man
  want groff-base have nroff
  want dpkg-dev have dpkg-shlibdeps
  want util-linux have setpriv
  want strace have strace
  want fusefat have fusefat
  want dosfstools test -x /usr/sbin/mkfs.fat
fi
if [ "$purpose" = ci ]; then
  want clang have clang++
  want libclang-rt-14-dev sh -c 'ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
fi
[ ${#need[@]} -eq 0 ] && exit 0

echo "installing: ${need[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install these as root: ${need[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${need[@]}"
