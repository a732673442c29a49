#!/usr/bin/env bash
# Builds, tests and packages the static binaries for other machines: arm64
# and armhf with their tests under qemu-user, x86-64 for any Linux natively.
# The .deb and .tar.gz of each land in build/packages.
#   scripts/cross-test.sh [PRESET...]   (default: all three)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh cross
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(linux-arm64 linux-armhf linux-x86_64-static)
for target in "${targets[@]}"; do
  echo "== $target: configure, build, test, package"
  start=$(date +%s)
  cmake --workflow --preset "$target"
  # ctest names the skipped tests; this tells why each was skipped.
  scripts/skipped-tests.sh "build/$target" "$target"
  echo "$target: done in $(($(date +%s) - start)) s"
done
ls -l build/packages
