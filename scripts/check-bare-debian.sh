#!/usr/bin/env bash
# Runs the README's two commands as a newcomer meets them: as root, in a bare
# Debian 12 root (debootstrap --variant=minbase) that reaches nothing but the
# package archive, on a clone of this checkout's HEAD. Fails if either command
# fails, if the sample run does not end in "Canceled!" with nothing on
# standard input, or if a test was skipped there.
#
#   scripts/check-bare-debian.sh          (as root)
#
# The pristine root is kept in /var/cache/quomup/ and unpacked afresh for each
# run; delete the file there to make it anew. The work goes under $TMPDIR
# (else /var/tmp): a root, its packages and the builds take about 0.9 GB.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
release=bookworm
arch=$(dpkg --print-architecture)
base=/var/cache/quomup/debian-$release-$arch-minbase.tar.gz

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root, to make a root file system and mount into it" >&2
  exit 1
fi
"$repo/scripts/install-deps.sh" bare-debian

# The archive this machine's apt takes the release from, so that no host name
# is written here.
# shellcheck disable=SC2016 # $(REPO_URI) is apt's field, not the shell's
mirror=$(apt-get indextargets --format '$(REPO_URI)' "Release: $release" \
  'Component: main' 'Identifier: Packages' | head -n 1)
if [ -z "$mirror" ]; then
  echo "$0: this machine's apt has no source for $release main" >&2
  exit 1
fi

# Mount points at or below a directory in this namespace, deepest first.
mounts_below() {
  awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { print $5 }' \
    /proc/self/mountinfo | sort -r
}

# Removes a tree, but never through a file system still mounted in it.
remove_tree() {
  local dir=$1 point
  mounts_below "$dir" | while read -r point; do
    umount "$point" || umount --lazy "$point"
  done
  if [ -n "$(mounts_below "$dir")" ]; then
    echo "$0: $dir is left in place, these are still mounted in it:" >&2
    mounts_below "$dir" >&2
    return 1
  fi
  rm -rf --one-file-system "$dir"
}

work=$(mktemp -d "${TMPDIR:-/var/tmp}/quomup-bare.XXXXXX")
namespace=""     # the unshare process while one runs
partial_base=""  # the cached root while it is being written
cleanup() {
  local status=$?
  if [ -n "$namespace" ]; then
    # unshare holds TERM back while it waits; its death kills the namespace.
    kill -KILL "$namespace" 2>/dev/null || true
    wait "$namespace" 2>/dev/null || true
  fi
  [ -z "$partial_base" ] || rm -f "$partial_base"
  remove_tree "$work" || status=1
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command in a mount and process namespace of its own, so that its
# mounts are never seen on this machine and vanish with its processes, which
# all die with it. It runs as a job of its own, so a signal to this script is
# taken at once, and nothing is read from standard input.
isolated() {
  local status=0
  set -m
  unshare --mount --propagation private --pid --fork --kill-child -- "$@" \
    </dev/null &
  namespace=$!
  set +m
  wait "$namespace" || status=$?
  namespace=""
  return "$status"
}

if [ ! -f "$base" ]; then
  echo "== making a bare $release root with debootstrap, kept as $base"
  if ! isolated debootstrap --variant=minbase --arch="$arch" "$release" \
    "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log" >&2
    echo "$0: debootstrap failed" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$base")"
  partial_base=$(mktemp "$base.XXXXXX")
  tar -C "$work/base" --numeric-owner -czf "$partial_base" .
  mv "$partial_base" "$base"
  partial_base=""
  remove_tree "$work/base"
fi

root=$work/root
mkdir "$root"
tar -C "$root" --numeric-owner -xzf "$base"
# A link in the root would be followed on this machine, so none is written through.
rm -f "$root/etc/resolv.conf" "$root/etc/apt/sources.list"
[ ! -e /etc/resolv.conf ] || cp -L /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror $release main" >"$root/etc/apt/sources.list"

# Committed files only: whatever is not in HEAD stays out. Root may clone a
# checkout that a developer owns, which git refuses unless told it is safe.
git_dir=$(git -c safe.directory="$repo" -C "$repo" rev-parse --absolute-git-dir)
printf '[safe]\n\tdirectory = %s\n\tdirectory = %s\n' "$repo" "$git_dir" \
  >"$work/gitconfig"
head=$(GIT_CONFIG_GLOBAL=$work/gitconfig git -C "$repo" rev-parse HEAD)
GIT_CONFIG_GLOBAL=$work/gitconfig git clone --quiet --no-hardlinks \
  --no-checkout "$repo" "$root/root/quomup"
git -C "$root/root/quomup" checkout --quiet --detach "$head"

# In the namespace: mounts what a booted machine has, then runs each command
# as root in the root, its output kept in the log directory.
readme_commands() {
  local root=$1 logs=$2 command status=0
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/dev/shm"
  for command in scripts/run.sh scripts/test.sh; do
    echo "== $command, in the bare root"
    chroot "$root" /usr/bin/env -i HOME=/root \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/sh -c "cd /root/quomup && $command" 2>&1 |
      tee "$logs/${command#scripts/}.log" || {
      echo "== $command failed in the bare root"
      status=1
    }
  done
  return "$status"
}
mkdir "$work/logs"
if ! isolated bash -c "set -euo pipefail; $(declare -f readme_commands)"'
  readme_commands "$@"' bash "$root" "$work/logs"; then
  echo "$0: a README command failed in the bare root" >&2
  exit 1
fi

if ! grep -q 'Canceled!' "$work/logs/run.sh.log"; then
  echo "$0: scripts/run.sh with nothing on standard input did not end in Canceled!" >&2
  exit 1
fi
test_log=$root/root/quomup/build/default/Testing/Temporary/LastTest.log
skipped=$(grep -E '\[ +SKIPPED +\]' "$test_log" || true)
if [ -n "$skipped" ]; then
  printf '%s\n' "$skipped" >&2
  echo "$0: these tests were skipped in the bare root: it lacks what they need" >&2
  exit 1
fi
echo "== bare Debian $release ($arch): both commands passed, in $SECONDS s"
