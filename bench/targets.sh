#!/usr/bin/env bash
# The speed and memory targets on the corpus built by
# shared/bench/make-corpus.sh, side by side in one run:
#  - single-thread compression and testing against `xz -6 -T1` / `xz -d -T1`,
#    the default thread count against both;
#  - the match finder's targets on one core (compression of four inputs
#    taken in turns with `xz -6 -T1`, each against its target ratio, with
#    peak memory);
#  - the files of one to three windows (mime.xml, allkeys.txt) at the
#    default thread count against `xz -6 -T0`;
#  - the tree through a -r, t and x at one thread and at the default, and
#    x's time over t's;
#  - two cores (taskset -c 0,1, ZOQ32_THREADS=2) against one thread, and
#    against OLD when given;
#  - peak memory of `a` of text.txt and of a BIG_MB file (text.txt over and
#    over) at the default, and the threads in the process at
#    ZOQ32_THREADS=4;
#  - peak memory of x, t and a of 120 items of 4 MB of zeros at 15 and 64
#    threads.
# Times are medians of RUNS runs, two programs measured in interleaved
# rounds; prints Markdown tables with the core count and the load.
#
#   bench/targets.sh [corpus-dir] [zoq32] [old-zoq32]     (RUNS=3, BIG_MB=200)
set -eu
CORPUS=$(readlink -f "${1:-/work/corpus}")
ZOQ=$(readlink -f "${2:-$(dirname "$0")/../build/zoq32}")
OLD=${3:+$(readlink -f "$3")}
RUNS=${RUNS:-3}
BIG_MB=${BIG_MB:-200}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Seconds of one run of "$@" (output discarded).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 </dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | sed -n "$(((RUNS + 1) / 2))p" | xargs printf '%.2f\n'; }
# Medians of RUNS rounds of two commands, run one after the other in each
# round: "pair A -- B" prints "median-A median-B"; each is timed by the
# function TIMER names (seconds when unset).
pair() {
  local a=() b=() i ta=() tb=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  for ((i = 0; i < RUNS; i++)); do
    ta+=("$("${TIMER:-seconds}" "${a[@]}")")
    tb+=("$("${TIMER:-seconds}" "${b[@]}")")
  done
  echo "$(printf '%s\n' "${ta[@]}" | median) $(printf '%s\n' "${tb[@]}" | median)"
}
# Peak resident memory in MB of one run of "$@".
peak() {
  /usr/bin/time -o "$WORK/time.txt" -f %M "$@" >/dev/null 2>&1 </dev/null || true
  echo $(($(tail -1 "$WORK/time.txt") / 1024))
}
ratio() { printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
# Seconds of one "$@" x of ../T1 into an empty OUT, emptied and made before
# the clock starts (removing the last run's files is no part of extracting).
seconds_x() {
  local start end
  rm -rf OUT && mkdir OUT
  start=$(date +%s.%N)
  (cd OUT && "$@" x ../T1 -y >/dev/null 2>&1 </dev/null)
  end=$(date +%s.%N)
  echo "$end - $start" | bc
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

echo "cores: $(nproc); load at start: $(load); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| input | MB | zoq32 a, 1 thread s | xz -6 -T1 s | ratio | zoq32 a, default s | ratio | zoq32 t, 1 thread s | xz -d -T1 s | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for name in text.txt libpython3.11.so magic.mgc; do
  cp "$CORPUS/$name" INPUT.BIN
  mb=$(echo "scale=1; $(stat -c %s INPUT.BIN) / 1000000" | bc)
  read -r a1 x6 < <(pair env ZOQ32_THREADS=1 sh -c "rm -f ONE.ZOQ; '$ZOQ' a ONE INPUT.BIN" -- \
    sh -c "xz -6 -T1 -k -f -c INPUT.BIN > INPUT.xz")
  read -r an _ < <(pair sh -c "rm -f ALL.ZOQ; '$ZOQ' a ALL INPUT.BIN" -- true)
  read -r t1 xd < <(pair env ZOQ32_THREADS=1 "$ZOQ" t ONE -- sh -c "xz -d -T1 -c INPUT.xz > /dev/null")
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
echo "Files of one to three windows at the default thread count (load $(load)):"
echo
echo "| input | MB | zoq32 a, default s | xz -6 -T0 s | ratio | zoq32 a, ZOQ32_THREADS=$(nproc) s | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for name in mime.xml allkeys.txt; do
  cp "$CORPUS/$name" INPUT.BIN
  mb=$(echo "scale=1; $(stat -c %s INPUT.BIN) / 1000000" | bc)
  read -r an x0 < <(pair sh -c "rm -f ALL.ZOQ; '$ZOQ' a ALL INPUT.BIN" -- sh -c "xz -6 -T0 -k -f -c INPUT.BIN > INPUT.xz")
  read -r ae _ < <(pair env ZOQ32_THREADS="$(nproc)" sh -c "rm -f ALL.ZOQ; '$ZOQ' a ALL INPUT.BIN" -- true)
  echo "| $name | $mb | $an | $x0 | $(ratio "$x0" "$an")x | $ae | $(ratio "$x0" "$ae")x |"
  rm -f ALL.ZOQ INPUT.BIN INPUT.xz
done
echo
echo "| tree ($(find "$CORPUS/tree" -type f | wc -l) files) | 1 thread s | default s | speed-up |"
echo "|---|---:|---:|---:|"
cp -r "$CORPUS/tree" TREE
(
  cd TREE
  read -r a1 an < <(pair env ZOQ32_THREADS=1 sh -c "rm -f ../T1.ZOQ; '$ZOQ' a -r ../T1" -- \
    sh -c "rm -f ../TN.ZOQ; '$ZOQ' a -r ../TN")
  echo "| a -r | $a1 | $an | $(ratio "$a1" "$an")x |"
)
read -r t1 tn < <(pair env ZOQ32_THREADS=1 "$ZOQ" t T1 -- "$ZOQ" t T1)
echo "| t | $t1 | $tn | $(ratio "$t1" "$tn")x |"
read -r x1 xn < <(TIMER=seconds_x pair env ZOQ32_THREADS=1 "$ZOQ" -- "$ZOQ")
echo "| x -y | $x1 | $xn | $(ratio "$x1" "$xn")x |"
echo
echo "x -y over t (target 1.25x): $(ratio "$x1" "$t1")x at 1 thread, $(ratio "$xn" "$tn")x at the default;" \
  "bench/extract-targets.sh times them in interleaved rounds and counts x's system calls."
echo
echo "Two cores (taskset -c 0,1, load $(load)); speed-up: one thread's time over two threads':"
echo
if [ -n "$OLD" ]; then
  echo "| input | 1 thread s | 2 threads s | speed-up | OLD, 2 threads s | new vs OLD |"
  echo "|---|---:|---:|---:|---:|---:|"
else
  echo "| input | 1 thread s | 2 threads s | speed-up |"
  echo "|---|---:|---:|---:|"
fi
two() {
  local label=$1 dir=$2 args=$3 one two old
  read -r one two < <(cd "$dir" && pair env ZOQ32_THREADS=1 taskset -c 0,1 sh -c "rm -f $WORK/TC.ZOQ; '$ZOQ' $args" -- \
    env ZOQ32_THREADS=2 taskset -c 0,1 sh -c "rm -f $WORK/TC.ZOQ; '$ZOQ' $args")
  if [ -n "$OLD" ]; then
    read -r old _ < <(cd "$dir" && pair env ZOQ32_THREADS=2 taskset -c 0,1 sh -c "rm -f $WORK/TC.ZOQ; '$OLD' $args" -- true)
    echo "| $label | $one | $two | $(ratio "$one" "$two")x | $old | $(ratio "$old" "$two")x |"
  else
    echo "| $label | $one | $two | $(ratio "$one" "$two")x |"
  fi
}
for name in text.txt mime.xml allkeys.txt; do
  mkdir -p "ONE_$name" && cp "$CORPUS/$name" "ONE_$name/INPUT.BIN"
  two "a $name" "ONE_$name" "a $WORK/TC INPUT.BIN"
done
two "a -r tree" TREE "a -r $WORK/TC"
echo
echo "Memory (peak RSS, MB; load $(load)):"
echo
mkdir -p BIG
copies=$(((BIG_MB * 1000000 + $(stat -c %s "$CORPUS/text.txt") - 1) / $(stat -c %s "$CORPUS/text.txt")))
for ((i = 0; i < copies; i++)); do cat "$CORPUS/text.txt"; done >BIG/INPUT.BIN
bigmb=$(($(stat -c %s BIG/INPUT.BIN) / 1000000))
threads4=$(
  cd "ONE_text.txt"
  ZOQ32_THREADS=4 "$ZOQ" a "$WORK/T4" INPUT.BIN >/dev/null &
  pid=$! most=0
  while kill -0 $pid 2>/dev/null; do
    n=$(awk '/^Threads:/ {print $2}' /proc/$pid/status 2>/dev/null || true)
    [ -n "$n" ] && [ "$n" -gt "$most" ] && most=$n
    sleep 0.01
  done
  echo "$most"
)
echo "threads in the process at ZOQ32_THREADS=4 (a text.txt): at most $threads4"
echo
memrow() {
  local label=$1 dir=$2 args=$3 new old
  new=$(cd "$dir" && rm -f "$WORK/M.ZOQ" && peak sh -c "'$ZOQ' $args")
  if [ -n "$OLD" ]; then
    old=$(cd "$dir" && rm -f "$WORK/M.ZOQ" && peak sh -c "'$OLD' $args")
    echo "| $label | $new | $old |"
  else
    echo "| $label | $new |"
  fi
}
if [ -n "$OLD" ]; then
  echo "| run | peak RSS MB | OLD peak RSS MB |"
  echo "|---|---:|---:|"
else
  echo "| run | peak RSS MB |"
  echo "|---|---:|"
fi
memrow "a text.txt, default" "ONE_text.txt" "a $WORK/M INPUT.BIN"
memrow "a $bigmb MB, default" BIG "a $WORK/M INPUT.BIN"
export ZOQ32_THREADS
ZOQ32_THREADS=$(nproc)
memrow "a text.txt, ZOQ32_THREADS=$ZOQ32_THREADS" "ONE_text.txt" "a $WORK/M INPUT.BIN"
memrow "a $bigmb MB, ZOQ32_THREADS=$ZOQ32_THREADS" BIG "a $WORK/M INPUT.BIN"
unset ZOQ32_THREADS
rm -rf BIG
mkdir -p ZEROS
for ((i = 0; i < 120; i++)); do truncate -s 4M "ZEROS/Z$i.BIN"; done
(cd ZEROS && ZOQ32_THREADS=$(nproc) "$ZOQ" a "$WORK/ZEROS" >/dev/null)
for t in 15 64; do
  export ZOQ32_THREADS=$t
  mkdir -p OUT
  memrow "x 120 x 4 MB zeros, ZOQ32_THREADS=$t" OUT "x $WORK/ZEROS -y"
  rm -rf OUT
  memrow "t 120 x 4 MB zeros, ZOQ32_THREADS=$t" . "t $WORK/ZEROS"
  memrow "a 120 x 4 MB zeros, ZOQ32_THREADS=$t" ZEROS "a $WORK/M"
  unset ZOQ32_THREADS
done
