#!/usr/bin/env bash
# The extraction target of a tree of many small files, side by side in one
# run: `zoq32 x -y` into a fresh empty directory against `zoq32 t` of the
# same archive, at one thread and at the default, in interleaved rounds (one
# run of each per round, so that a busy spell of a shared machine falls on
# all of them), medians of ROUNDS rounds, and x's median over t's beside the
# target (1.25x). A second zoq32 (BASE) is timed in the same rounds, for a
# before and after. With strace on the PATH, the system calls of one `x` at
# one thread come first: calls and failed calls per file, and the calls
# that make up most of them. Prints Markdown headed by the core count and
# the load at the start and the end.
#
#   bench/extract-targets.sh [tree-dir] [zoq32] [base-zoq32]     (ROUNDS=9)
#
# The archive is made once by the zoq32 under test at its defaults. The
# output directory of each x is emptied and made before its clock starts;
# times are taken with bash's $EPOCHREALTIME around the command itself.
set -eu
TREE=$(readlink -f "${1:-/work/corpus/tree}")
ZOQ=$(readlink -f "${2:-$(dirname "$0")/../build/zoq32}")
BASE=${3:+$(readlink -f "$3")}
ROUNDS=${ROUNDS:-9}
TARGET=1.25
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

cp -r "$TREE" TREE
FILES=$(find TREE -type f | wc -l)
(cd TREE && "$ZOQ" a -r ../TREE >/dev/null)
rm -rf TREE

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ratio() { printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; }
ms() { printf '%.0f' "$(echo "$1 * 1000" | bc)"; }
per_file() { printf '%.1f' "$(echo "scale=4; $1 / $FILES" | bc)"; }

# threads ("" for the default), then the command, run in OUT.
run_x() {
  rm -rf OUT
  mkdir OUT
  cd OUT
  local start=$EPOCHREALTIME
  ZOQ32_THREADS=$1 "$2" x ../TREE -y >/dev/null 2>&1 </dev/null
  local end=$EPOCHREALTIME
  cd ..
  echo "$end - $start" | bc
}
run_t() {
  local start=$EPOCHREALTIME
  ZOQ32_THREADS=$1 "$2" t TREE >/dev/null 2>&1 </dev/null
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc
}

echo "cores: $(nproc); load at start: $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'); $FILES files; $ROUNDS interleaved rounds"
echo

if command -v strace >/dev/null; then
  echo "| x -y at 1 thread | calls | failed | calls per file | failed per file | most calls (per file) |"
  echo "|---|---:|---:|---:|---:|---|"
  for which in ${BASE:+base} zoq; do
    binary=$ZOQ
    [ "$which" = base ] && binary=$BASE
    rm -rf OUT && mkdir OUT
    (cd OUT && ZOQ32_THREADS=1 strace -f -c -o ../calls.txt "$binary" x ../TREE -y >/dev/null 2>&1 </dev/null)
    total=$(awk '$NF == "total" {print $(NF-2), ($(NF-1) ~ /^[0-9]+$/ ? $(NF-1) : 0)}' calls.txt)
    calls=${total% *}
    failed=${total#* }
    top=$(awk '$NF != "total" && $NF != "syscall" && $4 ~ /^[0-9]+$/ {print $4, $NF}' calls.txt | sort -rn | head -8 |
      awk -v n="$FILES" '{printf "%s%s %.1f", (NR > 1 ? ", " : ""), $2, $1 / n}')
    echo "| $which | $calls | $failed | $(per_file "$calls") | $(per_file "$failed") | $top |"
  done
  echo
fi

declare -A times
for ((round = 0; round < ROUNDS; round++)); do
  for threads in 1 ""; do
    for which in ${BASE:+base} zoq; do
      binary=$ZOQ
      [ "$which" = base ] && binary=$BASE
      times[$which,x,$threads]+="$(run_x "$threads" "$binary") "
      times[$which,t,$threads]+="$(run_t "$threads" "$binary") "
    done
  done
done

echo "| zoq32 | threads | x -y, ms | t, ms | x / t | target |"
echo "|---|---|---:|---:|---:|---:|"
for threads in 1 ""; do
  for which in ${BASE:+base} zoq; do
    # shellcheck disable=SC2086
    x=$(median ${times[$which,x,$threads]})
    # shellcheck disable=SC2086
    t=$(median ${times[$which,t,$threads]})
    r=$(ratio "$x" "$t")
    met=missed
    [ "$(echo "$r <= $TARGET" | bc)" = 1 ] && met=met
    echo "| $which | ${threads:-default ($(nproc))} | $(ms "$x") | $(ms "$t") | ${r}x | $TARGET $met |"
  done
done
echo
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
