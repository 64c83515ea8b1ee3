#!/usr/bin/env bash
# Load test of the real binary: a tree of many small files and one large file,
# each through "a" (default method) and "x", with wall time and peak memory
# from /usr/bin/time -v. The small-file tree is also run at a tenth of its
# size: peak memory must not grow with the number of files.
#
#   tests/load/run.sh [path/to/zoq32]
#   LOAD_FILES=20000 LOAD_BIG_MB=1024 LOAD_DIR=/tmp/zoq-load tests/load/run.sh
#
# Needs /usr/bin/time (Debian package "time") and python3. The work directory
# needs about 2.5 times LOAD_BIG_MB of free space; it is removed at the end
# unless LOAD_KEEP=1.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
binary="$(realpath "${1:-$here/../../build/zoq32}")"
files="${LOAD_FILES:-20000}"
big_mb="${LOAD_BIG_MB:-1024}"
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

make_big() {  # file megabytes
  python3 - "$1" "$2" <<'PY'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
block = []
n = 0
while n < 4 << 20:  # 4 MB of lines, then varied copies of it
    line = " ".join(rng.choice(words) for _ in range(12)) + "\n"
    block.append(line)
    n += len(line)
block = "".join(block).encode()[: 4 << 20]
with open(path, "wb") as f:
    for i in range(mb // 4):
        f.write(bytes(b ^ (i & 0x1F) if b == 0x20 else b for b in block[:64]) + block[64:])
    rest = (mb % 4) << 20
    f.write(block[:rest])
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

echo "zoq32 load test: $binary, work directory $work"
for count in $((files / 10)) "$files"; do
  src="$work/tree$count/src"
  out="$work/tree$count/out"
  mkdir -p "$src" "$out"
  make_tree "$src" "$count"
  measure "a -r, $count small files" "$src" a -r ../T
  (cd "$out" && cp ../T.ZOQ .)
  measure "x -y, $count small files" "$out" x -y T
  rm "$out/T.ZOQ"
  same_tree "$src" "$out"
  rm -rf "$work/tree$count"
done

mkdir -p "$work/big/src" "$work/big/out"
make_big "$work/big/src/BIG.DAT" "$big_mb"
measure "a, one file of $big_mb MB" "$work/big/src" a ../B BIG.DAT
ls -l "$work/big/B.ZOQ" | awk '{print "archive size " $5 " bytes"}'
mv "$work/big/B.ZOQ" "$work/big/out/"
measure "x -y, one file of $big_mb MB" "$work/big/out" x -y B
cmp "$work/big/src/BIG.DAT" "$work/big/out/BIG.DAT"
echo "load test passed"
