#!/usr/bin/env bash
# Time and peak memory of "a" on one large file at several thread counts
# (ZOQ32_THREADS), beside `xz -6 -T1` in the same run, and the two-core
# case under taskset. Prints medians of RUNS runs as a Markdown table with
# the machine's core count. Also checks that every archive's packed data
# equals that of one thread.
#
#   bench/parallel.sh [file] [zoq32]     (RUNS=3, THREADS="1 2 4 8 15", DICTS="1024 64")
set -eu
FILE=${1:-/work/corpus/text.txt}
ZOQ=${2:-$(dirname "$0")/../build/zoq32}
ZOQ=$(readlink -f "$ZOQ")
RUNS=${RUNS:-3}
THREADS=${THREADS:-"1 2 4 8 15"}
DICTS=${DICTS:-"1024 64"}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$FILE" "$WORK/INPUT.BIN"
cd "$WORK"

# Runs "$@" RUNS times; prints "median-seconds median-peak-KB".
measure() {
  local times=() peaks=() i line
  for ((i = 0; i < RUNS; i++)); do
    rm -f OUT.ZOQ OUT.xz
    /usr/bin/time -o "$WORK/time.txt" -f "%e %M" "$@" >/dev/null 2>&1
    line=$(tail -1 "$WORK/time.txt")
    times+=("${line% *}")
    peaks+=("${line#* }")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}' | tr '\n' ' '
  printf '%s\n' "${peaks[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# Packed data of OUT.ZOQ without the item header's CRC and times.
packed() { python3 -c 'import sys; b=bytearray(open("OUT.ZOQ","rb").read()); b[8:12]=bytes(4); b[25:49]=bytes(24); sys.stdout.buffer.write(b)' | md5sum | cut -d' ' -f1; }

echo "# zoq32 \"a\" of $(basename "$FILE") ($(stat -c %s "$FILE") bytes), $(nproc) cores, median of $RUNS"
echo
read -r xzTime xzPeak < <(measure xz -6 -T1 -k -c INPUT.BIN)
echo "| run | seconds | peak RSS MB | vs threads=1 | vs xz -6 -T1 | same bytes |"
echo "|---|---|---|---|---|---|"
echo "| xz -6 -T1 | $xzTime | $((xzPeak / 1024)) | | 1.00 | |"
for dict in $DICTS; do
  serial=""
  reference=""
  for t in $THREADS; do
    read -r tm pk < <(ZOQ32_THREADS=$t measure "$ZOQ" a OUT.ZOQ INPUT.BIN -md$dict)
    sum=$(packed)
    [ -n "$serial" ] || { serial=$tm; reference=$sum; }
    same=$([ "$sum" = "$reference" ] && echo yes || echo NO)
    echo "| -md$dict threads=$t | $tm | $((pk / 1024)) | $(awk -v a="$serial" -v b="$tm" 'BEGIN{printf "%.2f", a/b}') | $(awk -v a="$xzTime" -v b="$tm" 'BEGIN{printf "%.2f", a/b}') | $same |"
  done
done
# Two cores: one thread against two on the same two CPUs.
read -r one _ < <(ZOQ32_THREADS=1 measure taskset -c 0,1 "$ZOQ" a OUT.ZOQ INPUT.BIN)
read -r two _ < <(ZOQ32_THREADS=2 measure taskset -c 0,1 "$ZOQ" a OUT.ZOQ INPUT.BIN)
echo "| taskset -c 0,1, -md1024: threads=1 / threads=2 | $one / $two | | $(awk -v a="$one" -v b="$two" 'BEGIN{printf "%.2f", a/b}') | | |"
