#!/usr/bin/env bash
# Times the complete upgrade side by side with two copies of the same three
# files, interleaved in one run:
#   floor    bench/floor.c: each file read into one page-aligned buffer,
#            written to a new file and synced, all in user space: what any
#            tool that passes every byte through its own memory must do;
#   cp+sync  cp of the three files, then sync of the copies (the copy made
#            in the kernel, four processes started).
# On the disk under $TMPDIR, and on a tmpfs it mounts (skipped without root),
# for boards of 200 one-liners (typical), 65535 (the most the settings
# allow), 1,048,576 (tmpfs only) and 256 MiB. Prints the medians, the median
# of the per-run ratios, the tool's peak memory, and the cost per MiB
# between sizes.
#
#   bench/run.sh [REPEATS]      (default 11)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-11}
[ -x /usr/bin/time ] || {
  echo "bench: needs GNU time: scripts/install-deps.sh bench" >&2
  exit 1
}
# The tool alone, without the tests and what they need; presets are found
# in the current directory.
cd "$root"
cmake --preset tool >/dev/null
cmake --build --preset tool >/dev/null
tool="$root/build/tool/quomup"

work=$(mktemp -d "${TMPDIR:-/tmp}/quomup-bench.XXXXXX")
mounted=
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted"; fi
  rm -rf "$work"
}
trap cleanup EXIT
floor="$work/floor"
cc -O2 -Wall -Wextra -o "$floor" "$root/bench/floor.c"
printf y >"$work/answer"

# A Beta6 board with `records` random one-liners (random length bytes and
# text; the tool's work does not depend on the bytes) and the sample's
# strings and settings.
make_board() {
  local dir=$1 records=$2
  mkdir -p "$dir"
  head -c $((records * 78)) /dev/urandom >"$dir/QUOMBAR.DAT"
  cp "$root/samples/beta6/QUOMBAR.STG" "$root/samples/beta6/QUOMBAR.CFG" "$dir/"
}

# Microseconds since the epoch, without starting a process.
now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# Each of the three on its own fresh target, after a sync so that no earlier
# writing is still under way; prints the microseconds it took. Each runs in
# the command substitution's own shell, so the tool is started there after a
# plain cd, as the floor is: a subshell around it would add a fork to its
# time only. Each reads a fresh copy of the board, as the tool must: the
# kernel reads pages written just before more slowly than pages read many
# times (on tmpfs, 256 MiB took 184 ms against 160), which would favour the
# two that could read the source itself.
fresh_input() {
  local input="$1/input"
  rm -rf "$input"
  cp -r "$2" "$input"
  echo "$input"
}
time_tool() {
  local place=$1 source=$2 board="$1/board"
  rm -rf "$board"
  cp -r "$source" "$board"
  sync
  cd "$board"
  local start end
  start=$(now_us)
  "$tool" <"$work/answer" >/dev/null ||
    { echo "bench: the upgrade failed" >&2; exit 1; }
  end=$(now_us)
  cd "$work"
  rm -rf "$board"
  echo $((end - start))
}
# The two copies, each given its fresh input and its empty target.
floor_copy() {
  "$floor" "$2" "$1/QUOMBAR.DAT" "$1/QUOMBAR.STG" "$1/QUOMBAR.CFG"
}
cp_copy() {
  cp "$1/QUOMBAR.DAT" "$1/QUOMBAR.STG" "$1/QUOMBAR.CFG" "$2/" &&
    sync "$2/QUOMBAR.DAT" "$2/QUOMBAR.STG" "$2/QUOMBAR.CFG"
}
# time_copy PLACE SOURCE COPIER: the copier timed on a fresh input and an
# empty target.
time_copy() {
  local place=$1 copier=$3 copy="$1/copy" input
  input=$(fresh_input "$place" "$2")
  rm -rf "$copy"
  mkdir "$copy"
  sync
  local start end
  start=$(now_us)
  "$copier" "$input" "$copy" ||
    { echo "bench: $copier failed" >&2; exit 1; }
  end=$(now_us)
  rm -rf "$copy" "$input"
  echo $((end - start))
}
time_floor() { time_copy "$1" "$2" floor_copy; }
time_cp() { time_copy "$1" "$2" cp_copy; }

results="$work/results"
: >"$results"
run_set() {
  local place=$1 file_system=$2 name=$3 records=$4
  local source="$place/source"
  make_board "$source" "$records"
  local tool_times=() floor_times=() cp_times=() to_floor=() to_cp=()
  local t_tool t_floor t_cp
  for ((i = 0; i < repeats; i++)); do
    # The order turns each round, so none of the three always goes first.
    case $((i % 3)) in
      0) t_tool=$(time_tool "$place" "$source"); t_floor=$(time_floor "$place" "$source"); t_cp=$(time_cp "$place" "$source") ;;
      1) t_floor=$(time_floor "$place" "$source"); t_cp=$(time_cp "$place" "$source"); t_tool=$(time_tool "$place" "$source") ;;
      2) t_cp=$(time_cp "$place" "$source"); t_tool=$(time_tool "$place" "$source"); t_floor=$(time_floor "$place" "$source") ;;
    esac
    tool_times+=("$t_tool")
    floor_times+=("$t_floor")
    cp_times+=("$t_cp")
    to_floor+=("$(awk -v a="$t_tool" -v b="$t_floor" 'BEGIN {printf "%.4f", a / b}')")
    to_cp+=("$(awk -v a="$t_tool" -v b="$t_cp" 'BEGIN {printf "%.4f", a / b}')")
  done
  # The tool's peak memory, in a run of its own that is not timed.
  rm -rf "$place/board"
  cp -r "$source" "$place/board"
  (cd "$place/board" && /usr/bin/time -f %M -o "$work/rss" "$tool" <"$work/answer" >/dev/null)
  local rss
  rss=$(tail -n 1 "$work/rss")
  rm -rf "$place/board"
  local size mt mf mc rf rc
  size=$(cat "$source"/QUOMBAR.* | wc -c)
  mt=$(printf '%s\n' "${tool_times[@]}" | median)
  mf=$(printf '%s\n' "${floor_times[@]}" | median)
  mc=$(printf '%s\n' "${cp_times[@]}" | median)
  rf=$(printf '%s\n' "${to_floor[@]}" | median)
  rc=$(printf '%s\n' "${to_cp[@]}" | median)
  awk -v n="$name" -v fs="$file_system" -v r="$records" -v s="$size" \
    -v mt="$mt" -v mf="$mf" -v mc="$mc" -v rf="$rf" -v rc="$rc" -v k="$rss" 'BEGIN {
      printf "| %-9s | %-5s | %9d | %6.1f | %9.2f | %9.2f | %9.2f | %5.2f | %5.2f | %4.2f |\n",
        n, fs, r, s / 1048576, mt / 1000, mf / 1000, mc / 1000, rf, rc, k / 1024
    }'
  echo "$file_system $size $mt $mf" >>"$results"
  rm -rf "$source"
}

echo "quomup against the user-space floor and cp + sync, medians of $repeats interleaved runs"
echo "disk: $(df -T "$work" | awk 'NR == 2 {print $2 " (" $1 ")"}'), $(nproc) cores, Linux $(uname -r)"
echo
echo "| board     | fs    | one-liners |    MiB | quomup ms |  floor ms | cp+sync ms | /floor | /cp | peak MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|"
disk="$work/disk"
mkdir "$disk"
run_set "$disk" disk typical 200
run_set "$disk" disk full-size 65535
run_set "$disk" disk large $((256 * 1024 * 1024 / 78))
if [ "$(id -u)" -eq 0 ]; then
  memory="$work/tmpfs"
  mkdir "$memory"
  mount -t tmpfs -o size=1536m quomup-bench "$memory"
  mounted=$memory
  run_set "$memory" tmpfs typical 200
  run_set "$memory" tmpfs full-size 65535
  run_set "$memory" tmpfs 1M $((1024 * 1024))
  run_set "$memory" tmpfs large $((256 * 1024 * 1024 / 78))
else
  echo "(tmpfs skipped: mounting one needs root)"
fi

# How the cost grows: the extra milliseconds per extra MiB from each size to
# the next on the same file system, for the tool and the floor.
echo
echo "cost per MiB between sizes (ms/MiB): quomup, floor"
awk '{
  if ($1 == fs) {
    mib = ($2 - s) / 1048576
    printf "  %-5s %7.1f -> %7.1f MiB: %6.3f  %6.3f\n", $1, s / 1048576, $2 / 1048576,
      ($3 - t) / 1000 / mib, ($4 - f) / 1000 / mib
  }
  fs = $1; s = $2; t = $3; f = $4
}' "$results"

# What --diff costs beside --check, which it does and then adds to: on a
# full-size Beta6 board (65535 one-liners) and the same board upgraded,
# each the median of the repeats and the peak memory of one more run.
echo
echo "--check and --diff, full-size board on the disk (median ms of $repeats, peak MiB):"
looks="$work/looks"
make_board "$looks" 65535
time_look() { # time_look ARGUMENT: milliseconds and peak KiB, "MS KIB"
  local times=() start end
  for ((i = 0; i < repeats; i++)); do
    start=$(now_us)
    (cd "$looks" && "$tool" "$1" >/dev/null) || [ $? -le 1 ] ||
      { echo "bench: quomup $1 failed" >&2; exit 1; }
    end=$(now_us)
    times+=($((end - start)))
  done
  (cd "$looks" && /usr/bin/time -f %M -o "$work/rss" "$tool" "$1" >/dev/null) || true
  echo "$(printf '%s\n' "${times[@]}" | median) $(tail -n 1 "$work/rss")"
}
for state in Beta6 upgraded; do
  if [ "$state" = upgraded ]; then
    (cd "$looks" && "$tool" <"$work/answer" >/dev/null)
  fi
  for argument in --check --diff; do
    read -r us kib < <(time_look "$argument")
    awk -v s="$state" -v a="$argument" -v us="$us" -v k="$kib" \
      'BEGIN { printf "  %-9s %-8s %7.2f ms %5.2f MiB\n", s, a, us / 1000, k / 1024 }'
  done
done
rm -rf "$looks"

# What the tool asks of the system on the sample board: every system call
# of a run, of --check before it and of --check after it (strace -f -c), and
# how often each board file is opened.
if command -v strace >/dev/null; then
  echo
  echo "system calls on the sample board (strace -f -c), and opens of each file:"
  calls=$work/calls
  # A fresh copy of the sample board, upgraded first with `upgraded`.
  fresh_sample() {
    rm -rf "$work/sample"
    mkdir "$work/sample"
    cp "$root"/samples/beta6/QUOMBAR.* "$work/sample"/
    if [ "$1" = upgraded ]; then
      (cd "$work/sample" && "$tool" <"$work/answer" >/dev/null)
    fi
  }
  # count_calls WHAT BOARD INPUT ARGUMENTS...: each count on a board of its
  # own, as it stood.
  count_calls() {
    local what=$1 board=$2 input=$3
    shift 3
    fresh_sample "$board"
    (cd "$work/sample" && strace -f -c -o "$calls.count" "$tool" "$@" \
      <"$input" >/dev/null 2>&1) || true
    fresh_sample "$board"
    (cd "$work/sample" && strace -f -e trace=openat,open -o "$calls.opens" \
      "$tool" "$@" <"$input" >/dev/null 2>&1) || true
    printf '  %-22s %4s calls;' "$what" \
      "$(awk '$NF == "total" {print ($(NF - 1) ~ /^[0-9]+$/ && NF == 6) ? $(NF - 2) : $(NF - 1)}' "$calls.count")"
    for file in QUOMBAR.DAT QUOMBAR.STG QUOMBAR.CFG; do
      printf ' %s %s' "$file" "$(grep -c "\"$file\"" "$calls.opens" || true)"
    done
    echo
  }
  count_calls "--check, Beta6" beta6 /dev/null --check
  count_calls "the upgrade" beta6 "$work/answer"
  count_calls "--check, upgraded" upgraded /dev/null --check
  count_calls "--diff, Beta6" beta6 /dev/null --diff
  count_calls "--diff, upgraded" upgraded /dev/null --diff
  count_calls "--undo" upgraded "$work/answer" --undo
  rm -rf "$work/sample"
fi

# The record loop alone, beside a memory copy of the same size.
if [ -f /usr/include/benchmark/benchmark.h ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
  echo
  echo "record loop in memory (bytes/s, median of 5):"
  "$root/build/bench/bench/record_loop_benchmark" --benchmark_min_time=0.5 \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ {print "  " $1 ": " $NF}'
else
  echo "(record loop benchmark skipped: needs Google Benchmark: scripts/install-deps.sh bench)"
fi
