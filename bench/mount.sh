#!/usr/bin/env bash
# zoqmount's figures, medians of RUNS rounds, the rounds interleaved so that
# the machine's load falls on every column alike; prints Markdown tables
# with the core count and the load average:
#   - an archive of ITEMS stored items (100 directories of subdirectories):
#     the time zoqmount takes to return with the mount ready, a walk with
#     `find`, one with `ls -lR`, 1000 stats of random paths, and the
#     server's resident memory after the walk;
#   - one text item of BIG_MB MB (default method and dictionary): `cat` of
#     it through a fresh mount beside `zoq32 x` and `zoq32 t` of the same
#     item, the first read of its last MB (a decode of it all), then 1 MB
#     at 10 %, 50 % and 90 % read after it (from checkpoints), and the
#     server's peak memory.
#
#   bench/mount.sh [build dir]      (RUNS=5, ITEMS=100000, BIG_MB=64)
set -eu
BUILD=$(readlink -f "${1:-$(dirname "$0")/../build}")
ZOQ=$BUILD/zoq32
MOUNT=$BUILD/zoqmount
RUNS=${RUNS:-5}
ITEMS=${ITEMS:-100000}
BIG_MB=${BIG_MB:-64}
for program in "$ZOQ" "$MOUNT"; do
  [ -x "$program" ] || { echo "bench/mount.sh: no $program (make first)" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'fusermount3 -uz "$WORK/mnt" 2>/dev/null || true; rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir mnt out

now() { date +%s.%N; }
# seconds since $1
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
server() { pgrep -f "^$MOUNT .* $WORK/mnt\$" | head -1; }
memory_kb() { awk -v f="$1" '$1 == f ":" { print $2 }' "/proc/$(server)/status"; }
unmount() {
  local pid
  pid=$(server)
  fusermount3 -u mnt
  while kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
}

# The archive of many items, written directly: stored items of a few bytes.
python3 - "$ITEMS" <<'EOF'
import struct, sys, zlib
items = int(sys.argv[1])
out = bytearray(b"ZOQ\xc6\xd2\xc1\0\0")
for i in range(items):
    name = ("d%d\\s%d\\f%d.txt" % (i // 1000, i // 100 % 10, i)).encode()
    data = b"%d\n" % i
    rest = struct.pack("<HHBHHI24sIBIIH", 0, 56 + len(name), 0, 0, 3, 0x20, bytes(24), zlib.crc32(data), 2,
                       len(data), len(data), len(name)) + name
    out += struct.pack("<I", zlib.crc32(rest)) + rest + data
open("many.ZOQ", "wb").write(out)
EOF

# A text item: words drawn from a fixed vocabulary, numbered lines.
python3 - "$BIG_MB" <<'EOF'
import random, sys
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9))) for _ in range(3000)]
size = int(sys.argv[1]) << 20
parts, n, line = [], 0, 0
while n < size:
    text = "%d " % line + " ".join(random.choice(words) for _ in range(random.randint(4, 14))) + "\n"
    parts.append(text)
    n += len(text)
    line += 1
open("big.txt", "w").write("".join(parts)[:size])
EOF
start=$(now)
"$ZOQ" a big big.txt >/dev/null
pack=$(since "$start")
want=$(cksum <big.txt)
size=$(stat -c %s big.txt)
mb=$((1 << 20))

declare -A t
for ((round = 0; round < RUNS; round++)); do
  start=$(now); "$MOUNT" many.ZOQ "$WORK/mnt"; t[mount]+="$(since "$start") "
  start=$(now); files=$(find mnt | wc -l); t[find]+="$(since "$start") "
  start=$(now); ls -lR mnt >/dev/null; t[lsR]+="$(since "$start") "
  start=$(now)
  python3 -c '
import os, random, sys
random.seed(int(sys.argv[2]))
for _ in range(1000):
    i = random.randrange(int(sys.argv[1]))
    os.stat("mnt/d%d/s%d/f%d.txt" % (i // 1000, i // 100 % 10, i))' "$ITEMS" "$round"
  t[stat]+="$(since "$start") "
  t[treeRss]+="$(memory_kb VmRSS) "
  unmount

  rm -rf out/*
  start=$(now); "$ZOQ" x big -oout -y >/dev/null; t[x]+="$(since "$start") "
  start=$(now); "$ZOQ" t big >/dev/null; t[t]+="$(since "$start") "
  "$MOUNT" big.ZOQ "$WORK/mnt"
  start=$(now); got=$(cksum <mnt/big.txt); t[cat]+="$(since "$start") "
  [ "$got" = "$want" ] || { echo "bench/mount.sh: the mount gave other bytes" >&2; exit 2; }
  t[catPeak]+="$(memory_kb VmHWM) "
  unmount
  "$MOUNT" big.ZOQ "$WORK/mnt"
  start=$(now); dd if=mnt/big.txt of=/dev/null bs=$mb skip=$((size / mb - 1)) count=1 2>/dev/null; t[last]+="$(since "$start") "
  for p in 10 50 90; do
    start=$(now); dd if=mnt/big.txt of=/dev/null bs=$mb skip=$((size / mb * p / 100)) count=1 2>/dev/null
    t[back$p]+="$(since "$start") "
  done
  t[seekPeak]+="$(memory_kb VmHWM) "
  unmount
done
m() { tr ' ' '\n' <<<"${t[$1]}" | grep -v '^$' | median; }

echo "# zoqmount, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), median of $RUNS rounds"
echo
echo "| $ITEMS items ($((files - 1)) entries) | seconds |"
echo "|---|---:|"
echo "| zoqmount, until the mount is ready | $(m mount) |"
echo "| find (every entry) | $(m find) |"
echo "| ls -lR | $(m lsR) |"
echo "| 1000 stats of random paths | $(m stat) |"
echo "| server resident after the walk | $(( $(m treeRss) / 1024 )) MB |"
echo
echo "| one text item of $BIG_MB MB (packed in $pack s by zoq32 a) | seconds | MB/s |"
echo "|---|---:|---:|"
for row in "cat through a fresh mount:cat" "zoq32 x of the item:x" "zoq32 t of the item:t" \
           "the last MB, first read (decodes it all):last" "then 1 MB at 10 %:back10" "then 1 MB at 50 %:back50" \
           "then 1 MB at 90 %:back90"; do
  key=${row##*:}
  s=$(m "$key")
  case $key in
    back*) rate=$(awk -v s="$s" 'BEGIN { printf "%.0f", 1 / s }') ;;
    *) rate=$(awk -v s="$s" -v mb="$BIG_MB" 'BEGIN { printf "%.1f", mb / s }') ;;
  esac
  echo "| ${row%:*} | $s | $rate |"
done
echo "| server peak, cat / seeks | $(( $(m catPeak) / 1024 )) MB / $(( $(m seekPeak) / 1024 )) MB | |"
