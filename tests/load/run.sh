#!/usr/bin/env bash
# Load test of the real binary: a tree of many small files and one large file,
# each through "a" (default method) and "x", with wall time and peak memory
# from /usr/bin/time -v. The small-file tree is also run at a tenth of its
# size: peak memory must not grow with the number of files.
#
#   tests/load/run.sh [path/to/zoq32]
#   LOAD_FILES=20000 LOAD_BIG_MB=1024 LOAD_BIG_KIND=text LOAD_DIR=/tmp/zoq-load tests/load/run.sh
#
# LOAD_BIG_KIND chooses the large file's content: "text" (the default) is
# text-like throughout, with repeats only 4 MB apart, beyond any dictionary;
# "repeats" is a 256 KB block again and again with a few bytes changed each
# time, inside every dictionary from 512 KB up (mostly long matches).
#
# Needs /usr/bin/time (Debian package "time") and python3. The work directory
# needs about 2.5 times LOAD_BIG_MB of free space; it is removed at the end
# unless LOAD_KEEP=1.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
binary="$(realpath "${1:-$here/../../build/zoq32}")"
files="${LOAD_FILES:-20000}"
big_mb="${LOAD_BIG_MB:-1024}"
big_kind="${LOAD_BIG_KIND:-text}"
work="${LOAD_DIR:-$(mktemp -d /tmp/zoq-load.XXXXXX)}"
mkdir -p "$work"
[ -x "$binary" ] || { echo "no binary at $binary" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

cleanup() { [ "${LOAD_KEEP:-0}" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# Deterministic text-like content: words from a fixed vocabulary, so the LZ
# method finds matches at every distance, as in ordinary documents.
make_tree() {  # dir count
  python3 - "$1" "$2" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
for i in range(count):
    d = os.path.join(root, "d%03d" % (i % 100), "e%02d" % (i // 100 % 20))
    os.makedirs(d, exist_ok=True)
    size = rng.randint(0, 4000)
    text = []
    n = 0
    while n < size:
        w = rng.choice(words)
        text.append(w)
        n += len(w) + 1
    with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
        f.write(" ".join(text)[:size])
PY
}

make_big() {  # file megabytes kind
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
path, mb, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(11)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]

def lines(size):
    out = []
    n = 0
    while n < size:
        line = " ".join(rng.choice(words) for _ in range(12)) + "\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]

with open(path, "wb") as f:
    if kind == "text":  # 4 MB of lines, then varied copies of it
        block = lines(4 << 20)
        for i in range(mb // 4):
            f.write(bytes(b ^ (i & 0x1F) if b == 0x20 else b for b in block[:64]) + block[64:])
        f.write(block[: (mb % 4) << 20])
    elif kind == "repeats":  # 256 KB of lines, each copy with 8 bytes changed
        block = bytearray(lines(256 << 10))
        for i in range(mb * 4):
            for _ in range(8):
                block[rng.randrange(len(block))] = rng.randrange(97, 123)
            f.write(block)
    else:
        sys.exit("LOAD_BIG_KIND must be text or repeats")
PY
}

# Runs one command under /usr/bin/time -v in a directory; prints one line.
measure() {  # label dir args...
  local label="$1" dir="$2"
  shift 2
  local log="$work/time.log"
  (cd "$dir" && /usr/bin/time -v -o "$log" "$binary" "$@" >"$work/out.log") || {
    echo "$label: zoq32 failed, exit code $?" >&2
    tail -c 2000 "$work/out.log" >&2
    exit 1
  }
  local wall rss
  wall="$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")"
  rss="$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$log")"
  printf '%-34s wall %10s   peak RSS %8s KB\n' "$label" "$wall" "$rss"
}

same_tree() {  # a b
  diff -r "$1" "$2" >/dev/null || { echo "extracted tree differs from $1" >&2; exit 1; }
}

peak_rss() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.log"; }

echo "zoq32 load test: $binary, work directory $work"
declare -A rss_add rss_extract
for count in $((files / 10)) "$files"; do
  src="$work/tree$count/src"
  out="$work/tree$count/out"
  mkdir -p "$src" "$out"
  make_tree "$src" "$count"
  measure "a -r, $count small files" "$src" a -r ../T
  rss_add[$count]="$(peak_rss)"
  (cd "$out" && cp ../T.ZOQ .)
  measure "x -y, $count small files" "$out" x -y T
  rss_extract[$count]="$(peak_rss)"
  rm "$out/T.ZOQ"
  same_tree "$src" "$out"
  rm -rf "$work/tree$count"
done

# Ten times the files may not take more memory: allow 10% and 1 MB of noise.
for command in add extract; do
  declare -n rss="rss_$command"
  small="${rss[$((files / 10))]}" large="${rss[$files]}"
  if [ "$large" -gt $((small + small / 10 + 1024)) ]; then
    echo "$command: peak RSS grows with the number of files: $small KB -> $large KB" >&2
    exit 1
  fi
done

mkdir -p "$work/big/src" "$work/big/out"
make_big "$work/big/src/BIG.DAT" "$big_mb" "$big_kind"
measure "a, one file of $big_mb MB ($big_kind)" "$work/big/src" a ../B BIG.DAT
ls -l "$work/big/B.ZOQ" | awk '{print "archive size " $5 " bytes"}'
mv "$work/big/B.ZOQ" "$work/big/out/"
measure "x -y, one file of $big_mb MB ($big_kind)" "$work/big/out" x -y B
cmp "$work/big/src/BIG.DAT" "$work/big/out/BIG.DAT"
echo "load test passed"
