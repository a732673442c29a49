#!/usr/bin/env bash
# Runs a command as an ordinary user meets this project: as the user
# quomup-ci (made if missing), in a home of mode 0700, on a fresh clone of
# this checkout's HEAD that the user owns, with a clean environment.
#   scripts/as-ordinary-user.sh COMMAND [ARGUMENT ...]   (as root)
# COMMAND runs in the clone, ~quomup-ci/quomup.XXXXXX, a new one for each
# run (two may run at once), removed when it ends.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
user=quomup-ci
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root, to make the user and give it the clone" >&2
  exit 1
fi
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
chmod 0700 "$home"
clone=$(mktemp -d "$home/quomup.XXXXXX")
trap 'rm -rf "$clone"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Root may clone a checkout that a developer owns, which git refuses unless
# told it is safe.
git_dir=$(git -c safe.directory="$repo" -C "$repo" rev-parse --absolute-git-dir)
GIT_CONFIG_COUNT=2 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0="$repo" \
  GIT_CONFIG_KEY_1=safe.directory GIT_CONFIG_VALUE_1="$git_dir" \
  git clone --quiet --no-hardlinks "$repo" "$clone"
chown -R "$user:" "$clone"
cd "$clone"
runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
  PATH=/usr/local/bin:/usr/bin:/bin TERM="${TERM:-dumb}" ${TZ:+TZ="$TZ"} "$@"
