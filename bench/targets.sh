#!/usr/bin/env bash
# The speed targets of the corpus built by shared/bench/make-corpus.sh, side
# by side in one run: single-thread compression and testing against
# `xz -6 -T1` / `xz -d -T1`, the default thread count against both, the
# match finder's targets on one core (compression of four inputs taken in
# turns with `xz -6 -T1`, each against its target ratio, with peak memory),
# and the tree through a -r, t and x at one thread and at the default, and
# x's time over t's. Medians of RUNS runs; prints Markdown tables with the
# core count and the load.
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

# Prints "1" when $1 >= $2.
at_least() { [ "$(echo "$1 >= $2" | bc)" = 1 ] && echo 1 || echo 0; }

# The match finder on one core: ZOQ32_THREADS=1 a and xz -6 -T1 of one
# input, taken in turns RUNS times so that the load of a shared machine
# falls on both alike. Sets PAIR_A, PAIR_X (median wall seconds) and
# PAIR_RSS (the largest peak RSS of the a runs, MiB).
interleaved_pair() {
  local a=() x=() rss=0 i t m
  for ((i = 0; i < RUNS; i++)); do
    rm -f ONE.ZOQ
    /usr/bin/time -o T.TXT -f '%e %M' env ZOQ32_THREADS=1 "$ZOQ" a ONE INPUT.BIN >/dev/null 2>&1 </dev/null
    read -r t m <T.TXT
    a+=("$t")
    [ "$m" -gt "$rss" ] && rss=$m
    /usr/bin/time -o T.TXT -f '%e' sh -c "xz -6 -T1 -k -f -c INPUT.BIN > INPUT.xz" 2>/dev/null
    x+=("$(cat T.TXT)")
  done
  PAIR_A=$(printf '%s\n' "${a[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")
  PAIR_X=$(printf '%s\n' "${x[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")
  PAIR_RSS=$(echo "scale=1; $rss / 1024" | bc)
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
# Targets of the one-thread finder: the ratio to xz -6 -T1 each input must
# reach, and peak memory below 32 MB at one thread.
echo "Finder on one core (interleaved with xz, medians of $RUNS; load now: $(cut -d' ' -f1-3 /proc/loadavg)):"
echo
echo "| input | zoq32 a, 1 thread s | xz -6 -T1 s | ratio | target | peak RSS MiB (below 32) | met |"
echo "|---|---:|---:|---:|---:|---:|---|"
for entry in text.txt:1.2 libpython3.11.so:1.0 compressed.tar:1.0 magic.mgc:0.5; do
  name=${entry%%:*}
  target=${entry#*:}
  cp "$CORPUS/$name" INPUT.BIN
  interleaved_pair
  r=$(ratio "$PAIR_X" "$PAIR_A")
  met=missed
  [ "$(at_least "$r" "$target")" = 1 ] && [ "$(echo "$PAIR_RSS < 32" | bc)" = 1 ] && met=met
  echo "| $name | $PAIR_A | $PAIR_X | ${r}x | ${target}x | $PAIR_RSS | $met |"
  rm -f ONE.ZOQ INPUT.BIN INPUT.xz T.TXT
done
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
