#!/usr/bin/env bash
# Builds every package of a release into one folder, with its checksums:
#   scripts/release.sh [FOLDER]   (default: dist)
# the Debian packages (quomup for Debian's own C library, quomup-static for
# amd64, arm64 and armhf), the static archives for any Linux, the zips for
# 64- and 32-bit Windows, the manual page and its text, and SHA256SUMS.
# Each is built afresh from the committed tree, in build/release/, without
# the tests; the unstripped binaries stay there, beside each build.
#
# The same commit gives the same bytes, whoever builds it, wherever, and
# whenever: every time stamp is SOURCE_DATE_EPOCH (the last commit's time
# unless set), every owner is root (0/0), every mode is 0755 or 0644, and
# the zips' times are written in UTC.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dist=${1:-dist}

if [ -n "$(git status --porcelain)" ]; then
  echo "$0: the tree has changes that are not committed; a release is made from a commit:" >&2
  git status --short >&2
  exit 1
fi
scripts/install-deps.sh release

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022
lintian_options=(--pedantic --fail-on error,warning)
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)

# Each build: its preset, and the packages cpack makes of it.
builds=(
  "tool DEB"
  "linux-x86_64-static DEB;TGZ"
  "linux-arm64 DEB;TGZ"
  "linux-armhf DEB;TGZ"
  "windows-x64 ZIP"
  "windows-x86 ZIP"
)
rm -rf build/release "$dist"
mkdir -p build/release/packages "$dist"
for build in "${builds[@]}"; do
  preset=${build%% *}
  generators=${build#* }
  dir=build/release/$preset
  echo "== $preset: build, package ($generators)"
  cmake --preset "$preset" -B "$dir" -DQUOMUP_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir"
  # Under fakeroot every file cpack reads is root's, so the archives say
  # 0/0 whoever builds them (the Debian packages say so by themselves).
  (cd "$dir" && fakeroot cpack -G "$generators" -B "$root/build/release/packages" >/dev/null)
done
cp build/release/packages/*.deb build/release/packages/*.tar.gz \
  build/release/packages/*.zip "$dist"/
cp build/release/tool/quomup.1 build/release/windows-x64/quomup.txt "$dist"/

# Every member of every archive as a user expects it, whatever the umask
# and the user that built it: directories 0755, the program 0755, every
# other file 0644, all of it root's (0/0).
check_members() { # check_members ARCHIVE: reads "MODE OWNER NAME" lines
  local archive=$1 mode owner name expected bad=0
  while read -r mode owner name; do
    case $mode:$name in
      d*) expected=drwxr-xr-x ;;
      *:*/bin/quomup | *:*/quomup.exe) expected=-rwxr-xr-x ;;
      *) expected=-rw-r--r-- ;;
    esac
    if [ "$mode" != "$expected" ] || [ "$owner" != 0/0 ]; then
      echo "$archive: $name is $mode $owner, not $expected 0/0" >&2
      bad=1
    fi
  done
  return "$bad"
}
tar_members() { tar tv --numeric-owner "$@" | awk '{ print $1, $2, $6 }'; }
for archive in "$dist"/*.deb "$dist"/*.tar.gz "$dist"/*.zip; do
  case $archive in
    *.deb) dpkg-deb --fsys-tarfile "$archive" | tar_members -f - ;;
    *.tar.gz) tar_members -zf "$archive" ;;
    # zipinfo shows no owner; fakeroot gave the zip's entries 0/0 too.
    *.zip) zipinfo -s "$archive" | awk '$3 == "unx" { print $1, "0/0", $NF }' ;;
  esac | check_members "$(basename "$archive")"
done

for deb in "$dist"/*.deb; do
  echo "== lintian ${lintian_options[*]} $(basename "$deb")"
  lintian "${lintian_options[@]}" "$deb"
done

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "== $dist (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
cat "$dist/SHA256SUMS"
