#!/usr/bin/env bash
# Installs the Debian packages that this machine lacks for a purpose:
#   build        what scripts/run.sh needs: build the tool
#   test         what scripts/test.sh needs: build and run every test
#   bare-debian  what scripts/check-bare-debian.sh needs: make a bare root
#   cross        what scripts/cross-test.sh needs: build and test the static
#                arm64, armhf and x86-64 binaries (the cross compilers,
#                qemu-user-static, GoogleTest's sources)
#   bench        what bench/run.sh needs: GNU time, Google Benchmark
#   release      what scripts/release.sh needs: build every package (the
#                compilers of the cross and windows lists, groff, cpack's
#                dpkg-dev and file, fakeroot for the archives' owner, lintian
#                to check the Debian packages, and zipinfo for the zips)
#   windows      what scripts/windows-test.sh needs: build quomup.exe for 64-
#                and 32-bit Windows and test it under wine (mingw-w64 with
#                posix threads, wine64 and wine32, GoogleTest's sources, groff,
#                the i686 cross compiler for the tests' library that wine's
#                32-bit processes preload, and the locales' sources for a
#                test in French)
#   ci           what .ci/run needs itself: build, test and bare-debian, and
#                clang with its sanitizer and libFuzzer runtime; the cross and
#                windows lists are installed by scripts/cross-test.sh and
#                scripts/windows-test.sh, which .ci/run runs last, and bench
#                by no step of .ci/run
# Each purpose has a list below, one package a line: `want PACKAGE CHECK...`
# names the package and a command that succeeds when the machine already has
# what the package gives. Nothing is installed that is already there. Needs
# root, or sudo.
set -euo pipefail

need=()
want() { # want PACKAGE CHECK...: PACKAGE is needed unless CHECK succeeds
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || need+=("$package")
}
have() { command -v "$1"; }

# Installs what the lists so far found missing.
updated=no
install_needed() {
  [ ${#need[@]} -eq 0 ] && return 0
  echo "installing: ${need[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "install these as root: ${need[*]}" >&2
      exit 1
    }
    sudo=(sudo)
  fi
  if [ "$updated" = no ]; then
    "${sudo[@]}" apt-get update
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y \
    --no-install-recommends "${need[@]}"
  need=()
}

build_list() {
  want cmake have cmake
  want ninja-build have ninja
  want g++ have g++
}

test_list() {
  want libgtest-dev test -f /usr/include/gtest/gtest.h
  want man-db have man
  want groff-base have nroff
  want dpkg-dev have dpkg-shlibdeps # cpack -G DEB finds the binary's libraries
  want file have file               # with which cpack tells binaries apart
  want util-linux have setpriv      # to run the tool as another user
  want strace have strace
  want patch have patch           # applies what quomup --diff shows, for a test
  want acl have setfacl           # access lists on the old files, for tests
  want attr have setfattr         # user attributes on them
  want fusefat have fusefat       # a FAT file system through FUSE, for a test
  want bindfs have bindfs         # a second mount of one directory, for a test
  want dosfstools test -x /usr/sbin/mkfs.fat
}

# A compiler for each ARM target, named by its GNU triplet.
arm_compilers_list() {
  local triplet
  for triplet in aarch64-linux-gnu arm-linux-gnueabihf; do
    want "g++-$triplet" have "$triplet-g++"
  done
}

cross_list() {
  # One package holds the emulator of both ARM targets; the tests build
  # GoogleTest for the target.
  arm_compilers_list
  want qemu-user-static sh -c 'command -v qemu-aarch64-static && command -v qemu-arm-static'
  want googletest test -f /usr/src/googletest/CMakeLists.txt
}

bench_list() {
  want time test -x /usr/bin/time
  want libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
}

windows_compilers_list() {
  want g++-mingw-w64-x86-64-posix have x86_64-w64-mingw32-g++-posix
  want g++-mingw-w64-i686-posix have i686-w64-mingw32-g++-posix
  want groff-base have groff # renders the manual as text for the zip
}

windows_list() {
  windows_compilers_list
  want googletest test -f /usr/src/googletest/CMakeLists.txt
  want wine have wine
  want wine64 test -x /usr/lib/wine/wine64
  # Not g++-multilib, which Debian 12 cannot install beside the ARM cross
  # compilers of the cross list.
  want g++-i686-linux-gnu have i686-linux-gnu-g++
  # A test compiles a French locale for wine from these sources.
  want locales sh -c 'command -v localedef && test -f /usr/share/i18n/locales/fr_FR'
  # The 32-bit wine is an i386 package: the machine must take those first.
  if ! test -x /usr/lib/wine/wine; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      local sudo=()
      [ "$(id -u)" -eq 0 ] || sudo=(sudo)
      "${sudo[@]}" dpkg --add-architecture i386
      updated=no
    fi
    need+=(wine32:i386)
  fi
}

release_list() {
  arm_compilers_list
  windows_compilers_list
  want dpkg-dev have dpkg-shlibdeps
  want file have file
  want fakeroot have fakeroot
  want lintian have lintian
  want unzip have zipinfo
}

bare_debian_list() {
  want debootstrap have debootstrap
}

# Whether clang links a libFuzzer target with the sanitizers, as the fuzz
# preset does; this finds the runtime wherever the release keeps it.
links_a_fuzzer() {
  local scratch status=0
  scratch=$(mktemp -d)
  printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o "$scratch/target" || status=$?
  rm -rf "$scratch"
  return "$status"
}

sanitizer_list() {
  want clang have clang++
  # The runtime's package is named for the version of the clang installed.
  install_needed
  local version
  version=$(clang++ -dumpversion)
  want "libclang-rt-${version%%.*}-dev" links_a_fuzzer
}

case ${1:-test} in
  build) build_list ;;
  test) build_list; test_list ;;
  bare-debian) bare_debian_list ;;
  bench) build_list; bench_list ;;
  cross) build_list; cross_list ;;
  windows) build_list; test_list; windows_list ;;
  release) build_list; release_list ;;
  ci) build_list; test_list; bare_debian_list; sanitizer_list ;;
  *)
    echo "usage: $0 [build|test|bare-debian|cross|bench|windows|release|ci]" >&2
    exit 2
    ;;
esac
install_needed
