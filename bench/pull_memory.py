#!/usr/bin/env python3
"""Peak memory of libzoq's pull reader against the size of the item.

    python3 bench/pull_memory.py [--mb 200] [--build build]

Writes text-like items of 4 KB and of --mb MB, archives each with
`zoq32 a` (default method and dictionary), and reads each back with
zoq_pull_rss (tests/api/PullRss.c: the pull reader in 1 MB reads), printing
the peak resident memory of the reading process, its time and the CRC it
checked.

Standard library only.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write_text(path, size):
    """Lines of a 4000-word vocabulary (fixed seed): compressible as text is."""
    rng = random.Random(7)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(4000)]
    with open(path, "wb") as f:
        written = 0
        while written < size:
            block = (" ".join(rng.choices(words, k=12000)) + "\n").encode()[:size - written]
            f.write(block)
            written += len(block)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=int, default=200)
    parser.add_argument("--build", default=os.path.join(REPO_ROOT, "build"))
    args = parser.parse_args()
    zoq32 = os.path.join(args.build, "zoq32")
    reader = os.path.join(args.build, "zoq_pull_rss")
    print(f"{os.cpu_count()} logical CPUs; load average at the start {os.getloadavg()[0]:.1f}")
    print()
    print("| item | bytes | packed | read s | peak RSS of the reader |")
    print("|---|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory(prefix="zoqpull-") as work:
        for label, size in (("4 KB", 4096), (f"{args.mb} MB", args.mb << 20)):
            write_text(os.path.join(work, "ITEM.TXT"), size)
            for leftover in ("A.ZOQ",):
                if os.path.exists(os.path.join(work, leftover)):
                    os.remove(os.path.join(work, leftover))
            subprocess.run([zoq32, "a", "A", "ITEM.TXT"], cwd=work, check=True, stdout=subprocess.DEVNULL)
            start = time.perf_counter()
            run = subprocess.run([reader, "A.ZOQ", "0", str(1 << 20)], cwd=work, check=True, capture_output=True,
                                 text=True)
            seconds = time.perf_counter() - start
            got, crc, peak_kb = run.stdout.split()
            if int(got) != size:
                print(f"{label}: read {got} bytes of {size}", file=sys.stderr)
                return 2
            packed = os.path.getsize(os.path.join(work, "A.ZOQ"))
            print(f"| {label} (CRC {crc}) | {size} | {packed} | {seconds:.2f} | {int(peak_kb) / 1024:.1f} MiB |")
    print()
    print(f"load average at the end {os.getloadavg()[0]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
