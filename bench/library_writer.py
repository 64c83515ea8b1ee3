#!/usr/bin/env python3
"""The library's writer beside the program on one large file.

    python3 bench/library_writer.py [-n ROUNDS] [--build build] FILE...

For each FILE, runs `zoq32 a -y ARC FILE` and `zoq_bench_lib add ARC FILE`
(zoq_add_file with the default method, dictionary and threads) in
interleaved rounds, checks that both archives are the same bytes, and
prints the median seconds of each and their ratio (library / program; the
target is at most 1.3), with the machine's core count and load.

Standard library only.
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(cmd, cwd):
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("-n", "--rounds", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(REPO_ROOT, "build"))
    args = parser.parse_args()
    zoq32 = os.path.join(args.build, "zoq32")
    lib = os.path.join(args.build, "zoq_bench_lib")
    print(f"{os.cpu_count()} logical CPUs, {len(os.sched_getaffinity(0))} usable; "
          f"load average at the start {os.getloadavg()[0]:.1f}; "
          f"ZOQ32_THREADS={os.environ.get('ZOQ32_THREADS', 'unset')}; {args.rounds} interleaved rounds, medians")
    print()
    print("| file | MB | zoq32 a s | libzoq add s | library / program |")
    print("|---|---:|---:|---:|---:|")
    for path in args.files:
        with tempfile.TemporaryDirectory(prefix="zoqlib-") as work:
            # Under a name the program's mask takes whatever the file's own.
            name = "INPUT.DAT"
            shutil.copyfile(path, os.path.join(work, name))
            prog, lib_times = [], []
            for _ in range(args.rounds):
                for archive in ("P.ZOQ", "L.ZOQ"):
                    if os.path.exists(os.path.join(work, archive)):
                        os.remove(os.path.join(work, archive))
                prog.append(timed([zoq32, "a", "-y", "P", name], work))
                lib_times.append(timed([lib, "add", "L.ZOQ", name], work))
            if not filecmp.cmp(os.path.join(work, "P.ZOQ"), os.path.join(work, "L.ZOQ"), shallow=False):
                print(f"{path}: the library's archive differs from the program's", file=sys.stderr)
                return 2
            p, l = statistics.median(prog), statistics.median(lib_times)
            print(f"| {os.path.basename(path)} | {os.path.getsize(path) / 1e6:.1f} | {p:.2f} | {l:.2f} | {l / p:.2f} |")
    print()
    print(f"load average at the end {os.getloadavg()[0]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
