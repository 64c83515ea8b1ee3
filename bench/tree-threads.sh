#!/usr/bin/env bash
# The tree through `a -r` and `t` at one thread and at the default thread
# count, for two zoq32 binaries side by side: each round runs every one of
# the eight commands once, in turn, so that a change in the machine's load
# falls on both binaries alike. Prints the medians of RUNS rounds, the
# speed-up of each binary (one thread's time over the default's), the core
# count and the load before and after, and the medians of the processor
# time (user + system, every thread) at the default count, which the load
# moves less than the wall-clock time.
#
#   bench/tree-threads.sh OLD_ZOQ32 NEW_ZOQ32 [corpus-dir]     (RUNS=7)
set -eu
OLD=$(readlink -f "$1")
NEW=$(readlink -f "$2")
CORPUS=$(readlink -f "${3:-/work/corpus}")
RUNS=${RUNS:-7}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
cp -r "$CORPUS/tree" TREE
(cd TREE && ZOQ32_THREADS=1 "$NEW" a -r ../T >/dev/null)

load() { cut -d' ' -f1-3 /proc/loadavg; }
# "wall cpu" seconds of one run of "$@".
seconds() {
  /usr/bin/time -o "$WORK/time" -f "%e %U %S" "$@" >/dev/null 2>&1 </dev/null
  read -r wall user system <"$WORK/time"
  echo "$wall $(echo "$user + $system" | bc)"
}
median() { sort -n | sed -n "$(((RUNS + 1) / 2))p" | xargs printf '%.3f\n'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
# The archive is removed before the clock starts.
add() { rm -f "$WORK/$1.ZOQ" && seconds sh -c 'cd TREE && exec env ZOQ32_THREADS="$1" "$2" a -r "$3"' -- "$2" "$3" "$WORK/$1"; }
tst() { seconds env ZOQ32_THREADS="$1" "$2" t T; }

declare -A times cpu
threads=$(nproc)
echo "cores: $threads (nproc), load before: $(load), $RUNS rounds"
for ((i = 0; i < RUNS; i++)); do
  for side in old new; do
    binary=$OLD
    [ $side = new ] && binary=$NEW
    for command in a t; do
      for n in 1 n; do
        count=1
        [ $n = n ] && count=$threads
        if [ $command = a ]; then
          read -r wall used < <(add "A$n" $count "$binary")
        else
          read -r wall used < <(tst $count "$binary")
        fi
        times[$side,$command,$n]+="$wall "
        cpu[$side,$command,$n]+="$used "
      done
    done
  done
done
echo "load after: $(load)"
echo
echo "| tree | old 1 thread s | old $threads s | old speed-up | new 1 thread s | new $threads s | new speed-up | new/old at $threads |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for command in a t; do
  declare -A m
  for side in old new; do
    for n in 1 n; do m[$side,$n]=$(printf '%s\n' ${times[$side,$command,$n]} | median); done
  done
  label="t"
  [ $command = a ] && label="a -r"
  echo "| $label | ${m[old,1]} | ${m[old,n]} | $(ratio "${m[old,1]}" "${m[old,n]}")x | ${m[new,1]} | ${m[new,n]} |" \
    "$(ratio "${m[new,1]}" "${m[new,n]}")x | $(ratio "${m[new,n]}" "${m[old,n]}") |"
done
echo
echo "Processor time at $threads threads, s (user + system; medians):"
for command in a t; do
  echo "- $command: old $(printf '%s\n' ${cpu[old,$command,n]} | median)," \
    "new $(printf '%s\n' ${cpu[new,$command,n]} | median)"
done
