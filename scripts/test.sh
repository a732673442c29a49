#!/usr/bin/env bash
# Builds quomup with its tests and runs every one of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh test
cmake --preset default
cmake --build --preset default
ctest --preset default
