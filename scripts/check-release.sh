#!/usr/bin/env bash
# Checks a release as a packager and a SysOp meet it (as root):
# - scripts/release.sh twice on this checkout's HEAD: once as root, here,
#   under umask 022 and in UTC; once as an ordinary user, in a clone at
#   another path and a home of mode 0700, later, under umask 077 and in
#   another time zone; the two SHA256SUMS must be the same;
# - the README's advice on the files: sha256sum --check on a file taken
#   alone; the Debian package installed, its manual read, a board upgraded,
#   the static package installed over it, both purged, and no file of
#   either left; the archive unpacked under a /usr/local as Debian makes
#   it, whose directories keep their modes and owners.
# Refuses to run where either package is installed: it never removes
# one a user installed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root, to install the packages and to build as another user" >&2
  exit 1
fi
for package in quomup quomup-static; do
  if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qvx not-installed; then
    echo "$0: the package $package is installed here; this check would remove it" >&2
    exit 1
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "$0: $*" >&2; exit 1; }

echo "== the release, as root, umask 022, UTC"
(umask 022 && TZ=UTC scripts/release.sh "$scratch/first")
echo "== the release again, as an ordinary user, umask 077, UTC+13"
# The user's release comes out of its clone as a tar stream.
second=$scratch/second
mkdir "$second"
TZ=NZDT-13 scripts/as-ordinary-user.sh \
  sh -c 'umask 077 && scripts/release.sh >&2 && tar -C dist -c .' | tar -C "$second" -x
if ! diff "$scratch/first/SHA256SUMS" "$second/SHA256SUMS"; then
  fail "two builds of one commit differ"
fi
echo "== both builds: the same $(wc -l <"$second/SHA256SUMS") files"
dist=$scratch/first
version=$(sed -n 's/^project(quomup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
native=$dist/quomup_${version}_amd64.deb
static=$dist/quomup-static_${version}_amd64.deb
archive=$dist/quomup-$version-linux-x86_64.tar.gz

echo "== the README: its table names every file of the release"
# The table of "Install it": each file it names is in the release, and
# every package of the release is in it.
sed -n '/^## Install it/,/^## /p' README.md | grep -o '`quomup[^`]*\.\(deb\|tar\.gz\|zip\)`' |
  tr -d '`' | sort -u >"$scratch/readme-files"
(cd "$dist" && ls -- *.deb *.tar.gz *.zip) | sort >"$scratch/release-files"
diff "$scratch/readme-files" "$scratch/release-files" ||
  fail "the README's table and the release name different files"

echo "== the README: a file checked against SHA256SUMS"
mkdir "$scratch/download"
cp "$archive" "$dist/SHA256SUMS" "$scratch/download/"
readme_check=$(grep -m1 '^sha256sum ' README.md)
(cd "$scratch/download" && sh -c "$readme_check")
printf 'x' >>"$scratch/download/$(basename "$archive")"
if (cd "$scratch/download" && sh -c "$readme_check") >/dev/null 2>&1; then
  fail "'$readme_check' passes a changed file"
fi

echo "== install, read, run, replace, purge"
# What the two packages hold, and which of their directories were here
# before: after the purge each file is gone, and so is every directory
# the packages made.
for deb in "$native" "$static"; do
  dpkg-deb --fsys-tarfile "$deb" | tar t | sed 's|^\./|/|; s|/$||'
done | sort -u | grep -vx '/\?' >"$scratch/paths"
while read -r path; do
  [ ! -e "$path" ] || echo "$path"
done <"$scratch/paths" >"$scratch/there-before"
# As the README says: apt install, man, dpkg -l, apt remove.
apt_get() { DEBIAN_FRONTEND=noninteractive apt "$@" </dev/null; }
apt_get install -y "$native"
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' quomup)" = "ii " ] || fail "quomup is not installed"
MANWIDTH=80 man quomup 2>&1 | grep -qx 'NAME' || fail "man quomup shows no page"
board=$scratch/board
mkdir "$board"
cp samples/beta6/QUOMBAR.* "$board"/
(cd "$board" && printf y | quomup >/dev/null) || fail "the installed quomup did not upgrade the sample board"
(cd "$board" && quomup --check >/dev/null) || fail "quomup --check after the run: not upgraded"
apt_get install -y "$static"
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' quomup-static)" = "ii " ] ||
  fail "quomup-static is not installed"
if dpkg-query -W -f='${db:Status-Status}' quomup | grep -qx installed; then
  fail "quomup is still installed beside quomup-static"
fi
dpkg -l 'quomup*' | grep -q '^ii  quomup-static ' || fail "dpkg -l does not tell quomup-static installed"
quomup --version
apt_get remove -y quomup-static
while read -r path; do
  grep -qxF "$path" "$scratch/there-before" && continue
  [ ! -e "$path" ] || fail "$path is left after apt remove"
done <"$scratch/paths"
# Neither leaves anything for a purge either.
dpkg -P quomup-static quomup
echo "removed: no file of either package left"

echo "== the README: the archive unpacked under /usr/local"
# A /usr/local as Debian 12 makes it (0755 root:root), with one directory
# as earlier releases made them (2775 root:staff).
usr_local=$scratch/usr/local
mkdir -p "$usr_local"
for dir in bin etc games include lib man sbin share src share/man; do
  mkdir -p "$usr_local/$dir"
done
chmod 2775 "$usr_local/share"
chgrp staff "$usr_local/share" 2>/dev/null || true
modes() { find "$usr_local" -maxdepth 2 -printf '%p %m %u %g\n' | sort; }
modes >"$scratch/modes-before"
readme_unpack=$(grep -m1 '^sudo tar xzf ' README.md)
unpack=${readme_unpack#sudo }
unpack=${unpack//\/usr\/local/$usr_local}
unpack=${unpack//quomup-$version-linux-arm64.tar.gz/$archive}
sh -c "$unpack"
modes | grep -Fxf "$scratch/modes-before" >"$scratch/modes-after" || true
diff "$scratch/modes-before" "$scratch/modes-after" || fail "'$readme_unpack' changed what was there"
[ "$("$usr_local/bin/quomup" --version)" = "quomup $version" ] || fail "no quomup in $usr_local/bin"
MANPATH=$usr_local/share/man man -w quomup >/dev/null || fail "no manual page under $usr_local"
echo "== the release: the same bytes twice, installed and removed cleanly"
