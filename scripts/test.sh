#!/usr/bin/env bash
# Builds quomup with its tests and runs every one of them, then lists each
# test that was skipped, with its reason (a test that needs root, say, when
# an ordinary user runs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh test
cmake --preset default
cmake --build --preset default
status=0
ctest --preset default || status=$?
scripts/skipped-tests.sh build/default
exit "$status"
