#!/usr/bin/env python3
"""The zoq module's extractall beside the program's "x" on one archive of
many small items, in interleaved rounds, with medians and their ratio.

    PYTHONPATH=python ZOQ_LIBRARY=build/libzoq.so.0 \\
        python3 bench/python_extract.py [--items 100000] [--rounds 3] [--zoq32 build/zoq32]

The archive is made once by the program from a tree of ITEMS files of 20 to
200 bytes in 100 directories; every round extracts it into fresh empty
directories, first with `zoq32 x -y` (ZOQ32_THREADS as set, else every CPU),
then with ZoqFile.extractall in a new Python process (its start and import
included), and checks that both trees hold the same files. The machine's
cores and its load before and after are printed with the figures."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

EXTRACT = """
import sys, zoq
with zoq.ZoqFile(sys.argv[1]) as archive:
    archive.extractall(sys.argv[2])
"""


def make_tree(top, items):
    x = 12345
    for i in range(items):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        folder = os.path.join(top, "d%02d" % (i % 100))
        if i < 100:
            os.mkdir(folder)
        with open(os.path.join(folder, "f%06d.txt" % i), "wb") as f:
            f.write(b"item %d " % i * (2 + x % 20))


def timed(args, cwd, env=None):
    start = time.perf_counter()
    subprocess.run(args, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return time.perf_counter() - start


def same_trees(a, b):
    for folder, _, files in os.walk(a):
        for name in files:
            left = os.path.join(folder, name)
            right = os.path.join(b, os.path.relpath(left, a))
            with open(left, "rb") as f, open(right, "rb") as g:
                if f.read() != g.read():
                    return False
    return sum(len(f) for _, _, f in os.walk(a)) == sum(len(f) for _, _, f in os.walk(b))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--items", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--zoq32", default=os.path.join(ROOT, "build", "zoq32"))
    parser.add_argument("--workdir", default=None)
    args = parser.parse_args()
    zoq32 = os.path.abspath(args.zoq32)
    env = dict(os.environ)
    env.setdefault("PYTHONPATH", os.path.join(ROOT, "python"))
    env.setdefault("ZOQ_LIBRARY", os.path.join(ROOT, "build", "libzoq.so.0"))
    env["PYTHONPATH"] = os.path.abspath(env["PYTHONPATH"])
    env["ZOQ_LIBRARY"] = os.path.abspath(env["ZOQ_LIBRARY"])

    work = tempfile.mkdtemp(prefix="zoq-bench-py-", dir=args.workdir)
    try:
        tree = os.path.join(work, "tree")
        os.mkdir(tree)
        make_tree(tree, args.items)
        subprocess.run([zoq32, "a", "-y", "-r", "../ARC"], cwd=tree, check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(tree)
        archive = os.path.join(work, "ARC.ZOQ")
        archive_size = os.path.getsize(archive)
        load_before = os.getloadavg()
        program, module = [], []
        for round_ in range(args.rounds):
            out_program = os.path.join(work, "x%d" % round_)
            out_module = os.path.join(work, "py%d" % round_)
            os.mkdir(out_program)
            program.append(timed([zoq32, "x", "-y", archive], out_program))
            module.append(timed([sys.executable, "-c", EXTRACT, archive, out_module], work, env))
            if not same_trees(out_program, out_module):
                print("MISMATCH: the two trees of round %d differ" % round_)
                return 2
            shutil.rmtree(out_program)
            shutil.rmtree(out_module)
        load_after = os.getloadavg()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    p, m = statistics.median(program), statistics.median(module)
    print("# extractall of %d small items (%d bytes of archive), %d cores, median of %d interleaved rounds"
          % (args.items, archive_size, os.cpu_count(), args.rounds))
    print("load average before %.1f %.1f %.1f, after %.1f %.1f %.1f" % (load_before + load_after))
    print("ZOQ32_THREADS=%s" % os.environ.get("ZOQ32_THREADS", "(unset)"))
    print()
    print("| run | seconds (median) | rounds |")
    print("|---|---|---|")
    print("| zoq32 x -y | %.2f | %s |" % (p, " ".join("%.2f" % t for t in program)))
    print("| python ZoqFile.extractall | %.2f | %s |" % (m, " ".join("%.2f" % t for t in module)))
    print()
    print("module / program: %.2f" % (m / p))
    return 0


if __name__ == "__main__":
    sys.exit(main())
