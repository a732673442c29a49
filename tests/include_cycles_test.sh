#!/usr/bin/env bash
# No two modules of src/ (foo.h with foo.cc, and foo_posix.cc and
# foo_win32.cc behind the same header) reach each other through their
# includes: each module's includes, followed to the end, never lead back.
set -euo pipefail
src=$1
declare -A needs
for file in "$src"/*/*.h "$src"/*/*.cc; do
  module=${file#"$src"/}
  module=${module%.*}
  module=${module%_posix}
  module=${module%_win32}
  for included in $(sed -n 's/^#include "\(.*\)\.h"$/\1/p' "$file"); do
    [ "$included" = "$module" ] || needs[$module]+=" $included"
  done
done
status=0
for start in "${!needs[@]}"; do
  # Every module reachable from `start`; reaching `start` again is a cycle.
  declare -A seen=()
  queue=(${needs[$start]})
  while [ ${#queue[@]} -gt 0 ]; do
    next=${queue[0]}
    queue=("${queue[@]:1}")
    if [ "$next" = "$start" ]; then
      echo "include cycle through $start" >&2
      status=1
      break
    fi
    [ -n "${seen[$next]:-}" ] && continue
    seen[$next]=1
    queue+=(${needs[$next]:-})
  done
  unset seen
done
[ "$status" -eq 0 ] && echo "no include cycle among ${#needs[@]} modules"
exit "$status"
