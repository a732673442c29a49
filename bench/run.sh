#!/usr/bin/env bash
# Times the complete upgrade against copying the same three files with cp and
# forcing the copies to disk with sync, side by side in one run, on two data
# sets: the most one-liners the settings allow (65535) and about 256 MiB of
# one-liners. Prints the median ratio and the peak memory of each.
#
#   bench/run.sh [REPEATS]      (default 7; work files go under $TMPDIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-7}
cmake --preset default -S "$root" >/dev/null
cmake --build --preset default >/dev/null
tool="$root/build/default/quomup"
[ -x /usr/bin/time ] || { echo "bench: needs GNU time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quomup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A Beta6 board with `records` random one-liners (random length bytes and
# text; the tool's work does not depend on the bytes) and the sample's
# strings and settings.
make_board() {
  local dir=$1 records=$2
  mkdir -p "$dir"
  head -c $((records * 78)) /dev/urandom > "$dir/QUOMBAR.DAT"
  cp "$root/samples/beta6/QUOMBAR.STG" "$root/samples/beta6/QUOMBAR.CFG" "$dir/"
}

now_ns() { date +%s%N; }

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

run_set() {
  local name=$1 records=$2
  local source="$work/$name"
  make_board "$source" "$records"
  local tool_times=() cp_times=() ratios=() peak_kib=0
  for ((i = 1; i <= repeats; i++)); do
    # The tool on a fresh copy of the board.
    local board="$work/board"
    rm -rf "$board"; cp -r "$source" "$board"; sync
    # One process started for it, as for each of cp and sync below.
    local start end
    cd "$board"
    start=$(now_ns)
    "$tool" < "$work/answer" > /dev/null
    end=$(now_ns)
    cd "$work"
    local t_tool=$((end - start))

    # Its peak memory, in a run of its own that is not timed.
    rm -rf "$board"; cp -r "$source" "$board"
    (cd "$board" && /usr/bin/time -f %M -o "$work/rss" "$tool" < "$work/answer" > /dev/null)
    local rss; rss=$(tail -n 1 "$work/rss")
    (( rss > peak_kib )) && peak_kib=$rss

    # cp of the same three files, then sync of the copies.
    local copy="$work/copy"
    rm -rf "$copy"; mkdir "$copy"; sync
    start=$(now_ns)
    cp "$source/QUOMBAR.DAT" "$source/QUOMBAR.STG" "$source/QUOMBAR.CFG" "$copy/"
    sync "$copy/QUOMBAR.DAT" "$copy/QUOMBAR.STG" "$copy/QUOMBAR.CFG"
    end=$(now_ns)
    local t_cp=$((end - start))

    tool_times+=("$t_tool"); cp_times+=("$t_cp")
    ratios+=("$(awk -v a="$t_tool" -v b="$t_cp" 'BEGIN {printf "%.3f", a / b}')")
  done
  local size; size=$(stat -c %s "$source/QUOMBAR.DAT")
  local mt mc mr
  mt=$(printf '%s\n' "${tool_times[@]}" | median)
  mc=$(printf '%s\n' "${cp_times[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  printf '%-10s %9d one-liners %6.1f MiB  quomup %8.1f ms  cp+sync %8.1f ms  median ratio %5.2f  peak memory %5.1f MiB\n' \
    "$name" "$records" "$(awk -v s="$size" 'BEGIN {print s / 1048576}')" \
    "$(awk -v t="$mt" 'BEGIN {print t / 1e6}')" "$(awk -v t="$mc" 'BEGIN {print t / 1e6}')" \
    "$mr" "$(awk -v k="$peak_kib" 'BEGIN {print k / 1024}')"
  rm -rf "$source" "$work/board" "$work/copy"
}

printf y > "$work/answer"
echo "quomup against cp + sync, $repeats runs each, in $work"
run_set full-size 65535
run_set large $(( 256 * 1024 * 1024 / 78 ))
