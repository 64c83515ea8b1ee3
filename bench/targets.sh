#!/usr/bin/env bash
# The speed targets of the corpus built by shared/bench/make-corpus.sh, side
# by side in one run: single-thread compression and testing against
# `xz -6 -T1` / `xz -d -T1`, the default thread count against both, and the
# tree through a -r, t and x at one thread and at the default, and x's time
# over t's. Medians of RUNS runs; prints a Markdown table with the core
# count and the load.
#
#   bench/targets.sh [corpus-dir] [zoq32]     (RUNS=3)
set -eu
CORPUS=$(readlink -f "${1:-/work/corpus}")
ZOQ=$(readlink -f "${2:-$(dirname "$0")/../build/zoq32}")
RUNS=${RUNS:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Median wall seconds of RUNS runs of "$@" (output discarded).
median() {
  local times=() i start end
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p" | xargs printf '%.2f\n'
}
ratio() { printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; }
# The same for "x" of ../T1 into an empty OUT, emptied and made before the
# clock starts (removing the last run's files is no part of extracting).
median_x() {
  local times=() i start end
  for ((i = 0; i < RUNS; i++)); do
    rm -rf OUT && mkdir OUT
    start=$(date +%s.%N)
    (cd OUT && "$@" x ../T1 -y >/dev/null 2>&1 </dev/null)
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p" | xargs printf '%.2f\n'
}

echo "cores: $(nproc); load at start: $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| input | MB | zoq32 a, 1 thread s | xz -6 -T1 s | ratio | zoq32 a, default s | ratio | zoq32 t, 1 thread s | xz -d -T1 s | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for name in text.txt libpython3.11.so magic.mgc; do
  cp "$CORPUS/$name" INPUT.BIN
  mb=$(echo "scale=1; $(stat -c %s INPUT.BIN) / 1000000" | bc)
  a1=$(median env ZOQ32_THREADS=1 sh -c "rm -f ONE.ZOQ; '$ZOQ' a ONE INPUT.BIN")
  an=$(median sh -c "rm -f ALL.ZOQ; '$ZOQ' a ALL INPUT.BIN")
  x6=$(median sh -c "xz -6 -T1 -k -f -c INPUT.BIN > INPUT.xz")
  t1=$(median env ZOQ32_THREADS=1 "$ZOQ" t ONE)
  xd=$(median sh -c "xz -d -T1 -c INPUT.xz > /dev/null")
  cmp -s ONE.ZOQ ALL.ZOQ || echo "ARCHIVES DIFFER for $name"
  echo "| $name | $mb | $a1 | $x6 | $(ratio "$x6" "$a1")x | $an | $(ratio "$x6" "$an")x | $t1 | $xd | $(ratio "$xd" "$t1")x |"
  rm -f ONE.ZOQ ALL.ZOQ INPUT.BIN INPUT.xz
done
echo
echo "ratio: the peer's time over zoq32's (above 1: zoq32 is faster)."
echo
echo "| tree ($(find "$CORPUS/tree" -type f | wc -l) files) | 1 thread s | default s | speed-up |"
echo "|---|---:|---:|---:|"
cp -r "$CORPUS/tree" TREE
(
  cd TREE
  a1=$(median env ZOQ32_THREADS=1 sh -c "rm -f ../T1.ZOQ; '$ZOQ' a -r ../T1")
  an=$(median sh -c "rm -f ../TN.ZOQ; '$ZOQ' a -r ../TN")
  echo "| a -r | $a1 | $an | $(ratio "$a1" "$an")x |"
)
t1=$(median env ZOQ32_THREADS=1 "$ZOQ" t T1)
tn=$(median "$ZOQ" t T1)
echo "| t | $t1 | $tn | $(ratio "$t1" "$tn")x |"
x1=$(median_x env ZOQ32_THREADS=1 "$ZOQ")
xn=$(median_x "$ZOQ")
echo "| x -y | $x1 | $xn | $(ratio "$x1" "$xn")x |"
echo
echo "x -y over t (target 1.25x): $(ratio "$x1" "$t1")x at 1 thread, $(ratio "$xn" "$tn")x at the default;" \
  "bench/extract-targets.sh times them in interleaved rounds and counts x's system calls."
