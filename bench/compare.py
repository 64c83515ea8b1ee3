#!/usr/bin/env python3
"""Compare zoq32 with gzip, bzip2, xz and zstd on real files of a Debian 12 machine.

Builds a corpus from files that a fresh machine already has (license and
documentation text, C headers, Python sources, a shared library, files that
are already gzip-compressed, and a tree of many small headers), runs every
tool on every corpus entry N times, checks that decompression gives back the
input, and prints a Markdown table with the machine it ran on.

Python 3 standard library only. See bench/README.md for what is measured.
"""

import argparse
import datetime
import filecmp
import glob
import gzip
import hashlib
import io
import os
import platform
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zlib

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_ZOQ32 = os.path.join(REPO_ROOT, "build", "zoq32")
PYTHON_DIR = os.path.join(REPO_ROOT, "python")
TIME_BIN = "/usr/bin/time"

# The corpus. Each entry gathers files from its patterns, in the order given
# and sorted within a pattern, and skips what this machine lacks, so a missing
# file is replaced by the next one that exists:
#   concat  - the files are joined into one file of at most --size-mb MB
#             (whole files only, except that the first one is cut if it alone
#             is larger than the cap; copies of a file taken are passed over);
#   single  - the first existing regular file of at least 256 KB, as it is;
#   tree    - a copy of the first existing directory, its files taken in
#             path order up to --tree-mb MB;
#   generated - near-repeats made here, --size-mb MB (see build_near_repeats).
CORPUS = [
    {
        "name": "text",
        "kind": "concat",
        "what": "license and documentation text",
        "patterns": [
            "/usr/share/common-licenses/*",
            "/usr/share/doc/*/*.txt",
            "/usr/share/doc/*/*.md",
            "/usr/share/doc/*/README",
            "/usr/share/doc/*/copyright",
        ],
    },
    {
        "name": "c-headers",
        "kind": "concat",
        "what": "C and C++ headers",
        "patterns": [
            "/usr/include/*.h",
            "/usr/include/*/*.h",
            "/usr/include/*/*/*.h",
            "/usr/include/c++/*/*",
            "/usr/include/c++/*/bits/*",
        ],
        # The tree entry already covers this directory.
        "exclude_prefix": "/usr/include/linux/",
    },
    {
        "name": "python",
        "kind": "concat",
        "what": "Python sources",
        "patterns": [
            "/usr/lib/python3.11/*.py",
            "/usr/lib/python3*/*.py",
            "/usr/lib/python3*/*/*.py",
            "/usr/lib/python3/dist-packages/*/*.py",
        ],
    },
    {
        "name": "shared-lib",
        "kind": "single",
        "what": "shared library / executable",
        "patterns": [
            "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
            "/usr/lib/*-linux-gnu*/libstdc++.so.6",
            "/usr/lib/x86_64-linux-gnu/libc.so.6",
            "/usr/lib/*-linux-gnu*/libc.so.6",
            "/usr/bin/bash",
            "/bin/bash",
        ],
    },
    {
        "name": "gz-docs",
        "kind": "concat",
        "what": "already compressed (*.gz from /usr/share/doc)",
        "patterns": [
            "/usr/share/doc/*/changelog.Debian.gz",
            "/usr/share/doc/*/changelog.gz",
            "/usr/share/doc/*/*.gz",
            "/usr/share/man/man1/*.gz",
        ],
    },
    {
        "name": "records",
        "kind": "single",
        "what": "fixed-width binary records, mostly zero-filled (the magic database)",
        "patterns": [
            "/usr/share/misc/magic.mgc",
            "/usr/lib/file/magic.mgc",
        ],
    },
    {
        "name": "near-repeats",
        "kind": "generated",
        "what": "a 240-byte record copied over and over, one byte changed per copy",
    },
    {
        "name": "tree",
        "kind": "tree",
        "what": "tree of small files",
        "patterns": [
            "/usr/include/linux",
            "/usr/include/x86_64-linux-gnu/asm",
            "/usr/include",
        ],
    },
]

SINGLE_FILE_NAME = "INPUT.DAT"
TREE_DIR_NAME = "tree"


# ---------------------------------------------------------------- corpus ---

def matched_files(patterns, exclude_prefix=None):
    """Regular files (symlinks resolved) named by the patterns, no file twice."""
    seen = set()
    for pattern in patterns:
        for path in sorted(glob.glob(pattern)):
            real = os.path.realpath(path)
            if exclude_prefix and path.startswith(exclude_prefix):
                continue
            if real in seen or not os.path.isfile(real):
                continue
            seen.add(real)
            yield path, real


def selectable_name(name):
    """Whether zoq32's default mask "*.*" selects a file of this bare name:
    it matches names with at most one dot (and a mask can't name a path)."""
    return name.count(".") <= 1 and " " not in name


def content_key(path, data):
    """What two files must share to count as copies: their first 4 KB, of
    the text that a gzip file holds for .gz files. Packages built from one
    source ship the same copyright file and changelogs that differ only near
    the end (and in the gzip header), whose compressed bytes share a long
    prefix."""
    if path.endswith(".gz"):
        try:
            with gzip.GzipFile(fileobj=io.BytesIO(data)) as f:
                return f.read(4096)
        except (OSError, EOFError, zlib.error):
            pass
    return data[:4096]


def build_concat(entry, dest, cap):
    """Join whole files up to the cap, passing over copies of a file already
    taken (see content_key), which would turn the entry into a test of long
    exact repeats."""
    sources = []
    digests = set()
    total = 0
    with open(dest, "wb") as out:
        for path, real in matched_files(entry["patterns"], entry.get("exclude_prefix")):
            size = os.path.getsize(real)
            if size == 0:
                continue
            if total + size > cap:
                if total > 0:
                    continue
                size = cap
            with open(real, "rb") as f:
                data = f.read(size)
            digest = hashlib.sha256(content_key(path, data)).digest()
            if digest in digests:
                continue
            digests.add(digest)
            out.write(data)
            sources.append(path)
            total += len(data)
            if total >= cap * 0.98:
                break
    return {"files": len(sources), "bytes": total, "sources": sources}


def build_single(entry, dest):
    for path, real in matched_files(entry["patterns"]):
        if os.path.getsize(real) >= 256 * 1024:
            shutil.copyfile(real, dest)
            return {"files": 1, "bytes": os.path.getsize(dest), "sources": [path]}
    return None


def build_near_repeats(dest, cap):
    """Write a 240-byte record of random bytes again and again, each copy
    with one byte (at a random offset) changed: every string has many earlier
    ones that share a long prefix with it, and the nearest of the longest
    lies one or more records back. Fixed seed, so every run packs the same
    bytes."""
    rng = random.Random(240)
    record = bytearray(rng.randrange(256) for _ in range(240))
    size = int(cap)
    out = bytearray()
    while len(out) < size:
        record[rng.randrange(240)] = rng.randrange(256)
        out += record
    with open(dest, "wb") as f:
        f.write(out[:size])
    return {"files": 1, "bytes": size, "sources": ["(generated)"]}


def build_tree(entry, dest, cap):
    """Copy the first existing directory of the entry to dest, taking its
    files in path order until they hold about cap bytes, so that the copy
    keeps a part of every level of the tree. Files that the archiver's "*.*"
    mask would not select are left out (for all tools alike), and so are
    symlinks, devices and pipes."""
    for src in entry["patterns"]:
        if not os.path.isdir(src):
            continue
        found = []
        for root, dirs, names in os.walk(src):
            for name in names:
                path = os.path.join(root, name)
                if not os.path.islink(path) and os.path.isfile(path):
                    found.append(os.path.relpath(path, src))
        found.sort(key=lambda rel: rel.split(os.sep))
        files = 0
        total = 0
        skipped = []
        for rel in found:
            if not selectable_name(os.path.basename(rel)):
                skipped.append(rel)
                continue
            size = os.path.getsize(os.path.join(src, rel))
            if total + size > cap:
                continue
            target = os.path.join(dest, rel)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(src, rel), target)
            files += 1
            total += size
            if total >= cap * 0.98:
                break
        if files == 0:
            continue
        return {"files": files, "bytes": total, "sources": [src], "skipped": skipped,
                "dirs": sum(len(d) for _, d, _ in os.walk(dest))}
    return None


def make_tar(tree_dir, tar_path):
    """A reproducible tar of the tree: sorted names, fixed owner and times."""
    def clean(info):
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        info.mtime = 0
        return info

    with tarfile.open(tar_path, "w", format=tarfile.GNU_FORMAT) as tar:
        for root, dirs, names in os.walk(tree_dir):
            dirs.sort()
            for name in [None] + sorted(names):
                path = root if name is None else os.path.join(root, name)
                arcname = os.path.join(TREE_DIR_NAME, os.path.relpath(path, tree_dir))
                tar.add(path, arcname=os.path.normpath(arcname), recursive=False, filter=clean)


def build_corpus(workdir, cap, tree_cap, only):
    corpus = []
    for entry in CORPUS:
        if only and entry["name"] not in only:
            continue
        edir = os.path.join(workdir, "corpus", entry["name"])
        os.makedirs(edir)
        if entry["kind"] == "concat":
            path = os.path.join(edir, SINGLE_FILE_NAME)
            info = build_concat(entry, path, cap)
            if info["bytes"] == 0:
                info = None
        elif entry["kind"] == "single":
            path = os.path.join(edir, SINGLE_FILE_NAME)
            info = build_single(entry, path)
        elif entry["kind"] == "generated":
            path = os.path.join(edir, SINGLE_FILE_NAME)
            info = build_near_repeats(path, cap)
        else:
            path = os.path.join(edir, TREE_DIR_NAME)
            info = build_tree(entry, path, tree_cap)
        if info is None:
            log(f"corpus: no files found for {entry['name']}, entry skipped")
            continue
        item = dict(entry)
        item.update(info)
        item["path"] = path
        if entry["kind"] == "tree":
            item["tar"] = os.path.join(edir, "tree.tar")
            make_tar(path, item["tar"])
            item["tar_bytes"] = os.path.getsize(item["tar"])
        corpus.append(item)
        log(f"corpus: {entry['name']}: {item['files']} file(s), {item['bytes']} bytes")
    return corpus


# ------------------------------------------------------------- measuring ---

class RunResult:
    def __init__(self, seconds, maxrss_kb, code, output):
        self.seconds = seconds
        self.maxrss_kb = maxrss_kb
        self.code = code
        self.output = output


# Seconds after which one run is killed (set from --timeout).
run_timeout = 600.0

# The entries whose zoq32 runs are repeated at 1, 2, 4, 8 and all threads:
# one large file and the tree.
SCALING_ENTRIES = ("shared-lib", "tree")


def run_measured(cmd, cwd, stdin_path, stdout_path, rss_mode, scratch):
    """Run cmd once; return its wall time, its peak resident set size in KB
    and its exit code. Standard output goes to stdout_path, or to a log that
    is shown (with standard error) when the command fails. A run that takes
    longer than run_timeout is killed with its process group."""
    log_path = os.path.join(scratch, "run.log")
    err_path = os.path.join(scratch, "run.err")
    rss_path = os.path.join(scratch, "rss.txt")
    full = [TIME_BIN, "-f", "%M", "-o", rss_path] + cmd if rss_mode == "time" else cmd
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    timed_out = []

    def kill(proc):
        timed_out.append(True)
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    try:
        with open(stdout_path or log_path, "wb") as out, open(err_path, "wb") as err:
            start = time.perf_counter()
            proc = subprocess.Popen(full, cwd=cwd, stdin=stdin, stdout=out, stderr=err,
                                    start_new_session=True)
            timer = threading.Timer(run_timeout, kill, (proc,))
            timer.start()
            try:
                if rss_mode == "time":
                    code = proc.wait()
                    seconds = time.perf_counter() - start
                    maxrss = parse_time_output(rss_path)
                else:
                    _, status, usage = os.wait4(proc.pid, 0)
                    seconds = time.perf_counter() - start
                    code = os.waitstatus_to_exitcode(status)
                    proc.returncode = code
                    maxrss = usage.ru_maxrss  # KB on Linux
            except BaseException:
                # The child has its own session, so an interrupt of this
                # script does not reach it: end it before leaving.
                kill(proc)
                raise
            finally:
                timer.cancel()
    finally:
        if stdin_path:
            stdin.close()
    output = ""
    if timed_out:
        code = code or -signal.SIGKILL
        output = f"killed after {run_timeout:.0f} s\n"
    if code != 0:
        for path in ([] if stdout_path else [log_path]) + [err_path]:
            with open(path, "rb") as f:
                output += f.read()[-2000:].decode("latin-1")
    for path in (log_path, err_path, rss_path):
        if os.path.exists(path):
            os.remove(path)
    return RunResult(seconds, maxrss, code, output)


def parse_time_output(path):
    """GNU time writes a status line before the format when the command
    failed; the peak RSS is the last line."""
    try:
        with open(path) as f:
            lines = [line.strip() for line in f if line.strip()]
        return int(lines[-1])
    except (OSError, ValueError, IndexError):
        return None


class Tool:
    """One column of the comparison: a name and how it packs and unpacks."""

    def __init__(self, label, kind, pack=None, unpack=None, opts=None, threads=None):
        self.label = label
        self.kind = kind  # "zoq32", "libzoq", "python" or "stream"
        self.pack = pack
        self.unpack = unpack
        self.opts = opts or []
        self.threads = threads  # zoq32: ZOQ32_THREADS for its runs, None = unset


def make_tools(zoq32):
    build = os.path.dirname(zoq32)
    tools = [
        Tool("zoq32 (default)", "zoq32", pack=zoq32, opts=[]),
        # libzoq's writer (zoq_add_file, default threads) and its pull reader
        # (every item read in 1 MB pieces), from a small C program.
        Tool("libzoq add / pull read", "libzoq", pack=os.path.join(build, "zoq_bench_lib")),
        # zoq32 a, then the Python module's command line extracts.
        Tool("zoq32 a / python3 -m zoq -e", "python", pack=zoq32,
             unpack=[sys.executable, "-m", "zoq", "-e"]),
        Tool("zoq32 ZOQ32_THREADS=1", "zoq32", pack=zoq32, opts=[], threads="1"),
        Tool("zoq32 -md64", "zoq32", pack=zoq32, opts=["-md64"]),
        Tool("zoq32 -m3", "zoq32", pack=zoq32, opts=["-m3"]),
        Tool("gzip -9", "stream", ["gzip", "-9", "-c"], ["gzip", "-d", "-c"]),
        Tool("bzip2 -9", "stream", ["bzip2", "-9", "-c"], ["bzip2", "-d", "-c"]),
        Tool("xz -6", "stream", ["xz", "-6", "-T1", "-c"], ["xz", "-d", "-T1", "-c"]),
        Tool("xz -6 -T0", "stream", ["xz", "-6", "-T0", "-c"], ["xz", "-d", "-T0", "-c"]),
        Tool("zstd -19", "stream", ["zstd", "-19", "--single-thread", "-q", "-c"],
             ["zstd", "-d", "-q", "-c"]),
        Tool("zstd -19 -T0", "stream", ["zstd", "-19", "-T0", "-q", "-c"],
             ["zstd", "-d", "-q", "-c"]),
    ]
    return tools


# ------------------------------------------------------------- threads ---

class zoq32_threads:
    """ZOQ32_THREADS for the zoq32 runs inside the block (None: unset, so
    that zoq32 takes every usable CPU); restored afterwards."""

    def __init__(self, value):
        self.value = value

    def __enter__(self):
        self.saved = os.environ.get("ZOQ32_THREADS")
        if self.value is None:
            os.environ.pop("ZOQ32_THREADS", None)
        else:
            os.environ["ZOQ32_THREADS"] = str(self.value)

    def __exit__(self, *exc):
        if self.saved is None:
            os.environ.pop("ZOQ32_THREADS", None)
        else:
            os.environ["ZOQ32_THREADS"] = self.saved
        return False


def usable_cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def scaling_counts():
    """1, 2, 4, 8 and all usable CPUs, those above all left out."""
    cpus = usable_cpus()
    return sorted({n for n in (1, 2, 4, 8) if n <= cpus} | {cpus})


def measure_scaling(zoq32, item, runs, rss_mode, scratch):
    """zoq32's default method on one corpus entry at each thread count of
    scaling_counts(): median seconds and peak RSS of `a` (with -r for a
    tree), `t` and `x`, every extraction checked against the input."""
    rows = []
    tool = Tool("zoq32", "zoq32", pack=zoq32)
    for count in scaling_counts():
        with zoq32_threads(count):
            run_dir = os.path.join(scratch, f"threads{count}")
            os.makedirs(run_dir)
            m = measure_zoq32(tool, item, runs, rss_mode, run_dir)
            src = os.path.join(run_dir, "src")
            tests, test_rss = [], []
            for _ in range(runs if not (m.error or m.mismatch) else 0):
                r = run_measured([zoq32, "t", "ARC"], src, None, None, rss_mode, run_dir)
                if r.code != 0:
                    m.error = f"test failed (exit {r.code})"
                    break
                tests.append(r.seconds)
                test_rss.append(r.maxrss_kb)
            shutil.rmtree(run_dir)
        rows.append((count, m, tests, test_rss))
    return rows


def render_scaling(scaling):
    """The scaling tables: per entry, one row per thread count with the
    speed-up over one thread."""
    lines = [f"Thread scaling of zoq32 (default method; ZOQ32_THREADS = 1, 2, 4, 8 and "
             f"all {usable_cpus()} usable CPU(s); medians, speed-up over 1 thread; peak RSS in MiB):", ""]
    lines.append("| entry | threads | a s | a speed-up | t s | t speed-up | x s | x speed-up | "
                 "peak RSS a | peak RSS t | peak RSS x |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, rows in scaling:
        base = None
        for count, m, tests, test_rss in rows:
            if m.error or m.mismatch or not m.comp or not tests:
                lines.append(f"| {name} | {count} | {m.error or 'MISMATCH'} | | | | | | | | |")
                continue
            med = (statistics.median(m.comp), statistics.median(tests), statistics.median(m.decomp))
            if base is None:
                base = med
            cells = []
            for b, v in zip(base, med):
                cells += [f"{v:.2f}", f"{b / v:.2f}x"]
            lines.append(f"| {name} | {count} | " + " | ".join(cells) + " | "
                         f"{fmt_mib(m.comp_rss)} | {fmt_mib(test_rss)} | {fmt_mib(m.decomp_rss)} |")
    return "\n".join(lines) + "\n"


def tool_available(tool):
    if tool.kind in ("zoq32", "libzoq"):
        return os.path.isfile(tool.pack) and os.access(tool.pack, os.X_OK)
    if tool.kind == "python":
        # Until the module has a command line, its row is left out.
        return os.path.isfile(tool.pack) and os.path.isfile(os.path.join(PYTHON_DIR, "zoq", "__main__.py"))
    return shutil.which(tool.pack[0]) is not None


def tree_equal(expected_dir, actual_dir):
    """Compare two trees file by file. Stored names may come back in another
    case, so names are matched exactly first and then ignoring case.
    Returns a list of problems (empty when equal)."""
    problems = []
    actual = {}
    for root, _, names in os.walk(actual_dir):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), actual_dir)
            actual[rel] = os.path.join(root, name)
    folded = {rel.lower(): path for rel, path in actual.items()}
    used = set()
    for root, dirs, names in os.walk(expected_dir):
        dirs.sort()
        for name in sorted(names):
            rel = os.path.relpath(os.path.join(root, name), expected_dir)
            got = actual.get(rel) or folded.get(rel.lower())
            if got is None:
                problems.append(f"missing: {rel}")
                continue
            used.add(got)
            if not filecmp.cmp(os.path.join(root, name), got, shallow=False):
                problems.append(f"content differs: {rel}")
    for rel, path in actual.items():
        if path not in used:
            problems.append(f"unexpected file: {rel}")
    return problems


def find_extracted(out_dir, name):
    exact = os.path.join(out_dir, name)
    if os.path.exists(exact):
        return exact
    for entry in os.listdir(out_dir):
        if entry.lower() == name.lower():
            return os.path.join(out_dir, entry)
    return None


class Measurement:
    def __init__(self):
        self.packed = None
        self.comp = []
        self.decomp = []
        self.comp_rss = []
        self.decomp_rss = []
        self.error = None
        self.mismatch = False

    def took(self, label, r, failure, compress, ok=True, shown=""):
        """Records one run's time and peak memory; on a failed run keeps the
        error instead and returns False."""
        if r.code != 0 or not ok:
            self.error = f"{failure} failed (exit {r.code})"
            log(f"  {label}: {self.error}{shown}\n{indent(r.output)}")
            return False
        (self.comp if compress else self.decomp).append(r.seconds)
        (self.comp_rss if compress else self.decomp_rss).append(r.maxrss_kb)
        return True


def measure_zoq32(tool, item, runs, rss_mode, scratch):
    m = Measurement()
    src = os.path.join(scratch, "src")
    os.makedirs(src)
    if item["kind"] == "tree":
        shutil.copytree(item["path"], os.path.join(src, TREE_DIR_NAME), symlinks=True)
        pack_cmd = [tool.pack, "a", "-y", "-r"] + tool.opts + ["ARC"]
    else:
        shutil.copyfile(item["path"], os.path.join(src, SINGLE_FILE_NAME))
        pack_cmd = [tool.pack, "a", "-y"] + tool.opts + ["ARC", SINGLE_FILE_NAME]
    archive = os.path.join(src, "ARC.ZOQ")
    for _ in range(runs):
        for leftover in (archive, os.path.join(src, "ARC.$$$")):
            if os.path.exists(leftover):
                os.remove(leftover)
        r = run_measured(pack_cmd, src, None, None, rss_mode, scratch)
        if not m.took(tool.label, r, "compress", True, os.path.isfile(archive), ": " + " ".join(pack_cmd)):
            return m
        size = os.path.getsize(archive)
        if m.packed is not None and size != m.packed:
            log(f"  warning: {tool.label} packed {item['name']} to {m.packed} bytes, "
                f"then to {size}: the output is not reproducible")
        m.packed = size
    for k in range(runs):
        out = os.path.join(scratch, f"out{k}")
        os.makedirs(out)
        os.link(archive, os.path.join(out, "ARC.ZOQ"))
        r = run_measured([tool.pack, "x", "-y", "ARC"], out, None, None, rss_mode, scratch)
        os.remove(os.path.join(out, "ARC.ZOQ"))
        if not m.took(tool.label, r, "extract", False):
            return m
        if item["kind"] == "tree":
            problems = tree_equal(item["path"], os.path.join(out, TREE_DIR_NAME)) \
                if os.path.isdir(os.path.join(out, TREE_DIR_NAME)) else ["tree not extracted"]
        else:
            got = find_extracted(out, SINGLE_FILE_NAME)
            problems = [] if got and filecmp.cmp(item["path"], got, shallow=False) else \
                ["extracted file missing" if not got else "extracted bytes differ from the input"]
        if problems:
            loud_mismatch(tool.label, item["name"], problems)
            m.mismatch = True
            return m
        shutil.rmtree(out)
    return m


def source_files(item, src):
    """The files of a corpus entry copied into src, as relative paths in the
    order of a sorted walk (the single file, or every file of the tree)."""
    if item["kind"] != "tree":
        shutil.copyfile(item["path"], os.path.join(src, SINGLE_FILE_NAME))
        return [SINGLE_FILE_NAME]
    shutil.copytree(item["path"], os.path.join(src, TREE_DIR_NAME), symlinks=True)
    files = []
    for root, dirs, names in os.walk(os.path.join(src, TREE_DIR_NAME)):
        dirs.sort()
        files += [os.path.relpath(os.path.join(root, name), src) for name in sorted(names)]
    return files


def measure_libzoq(tool, item, runs, rss_mode, scratch):
    """libzoq's writer on the same input as zoq32 a, then every item read back
    through the pull reader; what it reads must be the files' bytes in the
    order they were added."""
    m = Measurement()
    src = os.path.join(scratch, "src")
    os.makedirs(src)
    files = source_files(item, src)
    expected = os.path.join(scratch, "expected")
    with open(expected, "wb") as out:
        for name in files:
            with open(os.path.join(src, name), "rb") as f:
                shutil.copyfileobj(f, out)
    archive = os.path.join(src, "ARC.ZOQ")
    for _ in range(runs):
        for leftover in (archive, os.path.join(src, "ARC.$$$")):
            if os.path.exists(leftover):
                os.remove(leftover)
        r = run_measured([tool.pack, "add", "ARC.ZOQ"] + files, src, None, None, rss_mode, scratch)
        if not m.took(tool.label, r, "compress", True, os.path.isfile(archive)):
            return m
        m.packed = os.path.getsize(archive)
    got = os.path.join(scratch, "got")
    for _ in range(runs):
        r = run_measured([tool.pack, "cat", "ARC.ZOQ"], src, None, got, rss_mode, scratch)
        if not m.took(tool.label, r, "pull read", False):
            return m
        if not filecmp.cmp(expected, got, shallow=False):
            loud_mismatch(tool.label, item["name"], ["the items read back differ from the files added"])
            m.mismatch = True
            return m
    return m


def measure_python(tool, item, runs, rss_mode, scratch):
    """zoq32 a as in the default row (timed as compression), then python3 -m
    zoq -e into a fresh directory, compared with the input."""
    m = Measurement()
    src = os.path.join(scratch, "src")
    os.makedirs(src)
    files = source_files(item, src)
    pack_cmd = [tool.pack, "a", "-y"] + (["-r", "ARC"] if item["kind"] == "tree" else ["ARC"] + files)
    for _ in range(runs):
        archive = os.path.join(src, "ARC.ZOQ")
        if os.path.exists(archive):
            os.remove(archive)
        r = run_measured(pack_cmd, src, None, None, rss_mode, scratch)
        if not m.took(tool.label, r, "compress", True, os.path.isfile(archive)):
            return m
        m.packed = os.path.getsize(archive)
    saved = {k: os.environ.get(k) for k in ("PYTHONPATH", "ZOQ_LIBRARY")}
    os.environ["PYTHONPATH"] = PYTHON_DIR
    os.environ["ZOQ_LIBRARY"] = os.path.join(os.path.dirname(tool.pack), "libzoq.so.0")
    try:
        for k in range(runs):
            out = os.path.join(scratch, f"out{k}")
            r = run_measured(tool.unpack + [archive, out], src, None, None, rss_mode, scratch)
            if not m.took(tool.label, r, "extract", False):
                return m
            problems = tree_equal(os.path.join(src, TREE_DIR_NAME), os.path.join(out, TREE_DIR_NAME)) \
                if item["kind"] == "tree" else tree_equal_files(src, out, files)
            if problems:
                loud_mismatch(tool.label, item["name"], problems)
                m.mismatch = True
                return m
            shutil.rmtree(out)
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
    return m


def tree_equal_files(src, out, files):
    got = [name for name in files
           if not (os.path.isfile(os.path.join(out, name))
                   and filecmp.cmp(os.path.join(src, name), os.path.join(out, name), shallow=False))]
    return [f"missing or different: {name}" for name in got]


def measure_stream(tool, item, runs, rss_mode, scratch):
    m = Measurement()
    source = item["tar"] if item["kind"] == "tree" else item["path"]
    packed = os.path.join(scratch, "packed")
    for _ in range(runs):
        r = run_measured(tool.pack, scratch, source, packed, rss_mode, scratch)
        if not m.took(tool.label, r, "compress", True):
            return m
        m.packed = os.path.getsize(packed)
    unpacked = os.path.join(scratch, "unpacked")
    for _ in range(runs):
        r = run_measured(tool.unpack, scratch, packed, unpacked, rss_mode, scratch)
        if not m.took(tool.label, r, "decompress", False):
            return m
        if not filecmp.cmp(source, unpacked, shallow=False):
            loud_mismatch(tool.label, item["name"], ["decompressed bytes differ from the input"])
            m.mismatch = True
            return m
    return m


def loud_mismatch(label, entry, problems):
    bar = "!" * 72
    shown = problems[:10] + ([f"... and {len(problems) - 10} more"] if len(problems) > 10 else [])
    log(f"\n{bar}\nMISMATCH: {label} on {entry}: the unpacked data is not the input\n"
        + "\n".join("  " + p for p in shown) + f"\n{bar}\n")


def indent(text):
    return "\n".join("    " + line for line in text.strip().splitlines()[-15:])


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- report ---

def machine_description():
    model = "unknown CPU"
    physical = set()
    try:
        with open("/proc/cpuinfo") as f:
            phys = core = None
            for line in f:
                key, _, value = line.partition(":")
                key, value = key.strip(), value.strip()
                if key == "model name" and model == "unknown CPU":
                    model = value
                elif key == "physical id":
                    phys = value
                elif key == "core id":
                    core = value
                elif not key and phys is not None:
                    physical.add((phys, core))
                    phys = core = None
            if phys is not None:
                physical.add((phys, core))
    except OSError:
        pass
    logical = os.cpu_count() or 0
    try:
        usable = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        usable = logical
    cores = f"{logical} logical CPU(s)"
    if physical:
        cores += f", {len(physical)} physical core(s)"
    if usable != logical:
        cores += f", {usable} usable by this process"
    distro = ""
    try:
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    distro = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    try:
        load = "%.2f %.2f %.2f" % os.getloadavg()
    except OSError:
        load = "n/a"
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return [
        f"CPU: {model} ({cores})",
        f"Kernel: {platform.system()} {platform.release()} {platform.machine()}"
        + (f", {distro}" if distro else ""),
        f"Date: {now}; load average at start: {load}",
    ]


def tool_version(cmd):
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    text = (r.stdout + r.stderr).strip().splitlines()
    return text[0].strip("* ").strip() if text else None


def fmt_rate(size, seconds_list):
    if not seconds_list:
        return "-"
    med = statistics.median(seconds_list)
    return f"{size / 1e6 / med:.2f}" if med > 0 else "-"


def fmt_mib(values):
    values = [v for v in values if v is not None]
    return f"{max(values) / 1024:.1f}" if values else "-"


def render(corpus, tools, results, runs, rss_mode, floor_kb, zoq32, elapsed):
    lines = []
    lines.append("Machine:")
    lines.append("")
    for text in machine_description():
        lines.append(f"- {text}")
    versions = []
    for cmd in (["gzip", "--version"], ["bzip2", "--help"], ["xz", "--version"], ["zstd", "--version"]):
        if shutil.which(cmd[0]):
            v = tool_version(cmd)
            if v:
                if cmd[0] == "bzip2":
                    v = "bzip2 " + v.partition("Version ")[2].split(",")[0]
                versions.append(v.split(", by")[0])
    if versions:
        lines.append("- Peers: " + "; ".join(versions))
    lines.append(f"- zoq32: `{zoq32}`")
    if rss_mode == "time":
        how = "/usr/bin/time -f %M"
    else:
        # A child's ru_maxrss keeps the high-water mark of the process image
        # it had before exec, which is this Python interpreter.
        how = (f"wait4 ru_maxrss (floor {floor_kb / 1024:.1f} MiB: the size of the Python "
               "process that starts each tool counts, so values near it mean 'at most')")
    lines.append(f"- {runs} run(s) per measurement, medians; peak RSS via {how}; "
                 f"whole run {elapsed:.0f} s")
    lines.append("")
    lines.append("Corpus:")
    lines.append("")
    lines.append("| entry | content | files | bytes | taken from |")
    lines.append("|---|---|---:|---:|---|")
    for item in corpus:
        src = item["sources"]
        where = ", ".join(src[:2]) + (f", ... ({len(src)} in all)" if len(src) > 2 else "")
        if item["kind"] == "tree":
            where = (f"part of a copy of {src[0]}, {item['dirs']} subdirectories; "
                     f"peers get a tar of it ({item['tar_bytes']} bytes)")
            if item.get("skipped"):
                where += f"; {len(item['skipped'])} name(s) with 2+ dots left out"
        lines.append(f"| {item['name']} | {item['what']} | {item['files']} | {item['bytes']} | {where} |")
    lines.append("")
    lines.append("Results (ratio = original / packed, higher is better; MB/s = original "
                 "bytes / 10^6 / median seconds, process start included; peak RSS in MiB, "
                 "largest of the runs):")
    lines.append("")
    lines.append("| entry | tool | packed bytes | ratio | compress MB/s | decompress MB/s | "
                 "peak RSS compress | peak RSS decompress |")
    lines.append("|---|---|---:|---:|---:|---:|---:|---:|")
    failures = 0
    for item in corpus:
        size = item["bytes"]
        for tool in tools:
            m = results.get((item["name"], tool.label))
            if m is None:
                lines.append(f"| {item['name']} | {tool.label} | not found | | | | | |")
                continue
            if m.mismatch:
                failures += 1
                lines.append(f"| {item['name']} | {tool.label} | **MISMATCH** | | | | | |")
                continue
            if m.error:
                failures += 1
                lines.append(f"| {item['name']} | {tool.label} | {m.error} | | | | | |")
                continue
            ratio = f"{size / m.packed:.3f}" if m.packed else "-"
            lines.append(f"| {item['name']} | {tool.label} | {m.packed} | {ratio} | "
                         f"{fmt_rate(size, m.comp)} | {fmt_rate(size, m.decomp)} | "
                         f"{fmt_mib(m.comp_rss)} | {fmt_mib(m.decomp_rss)} |")
    lines.append("")
    lines.append("Ratio at a glance (original / packed):")
    lines.append("")
    lines.append("| tool | " + " | ".join(item["name"] for item in corpus) + " |")
    lines.append("|---|" + "---:|" * len(corpus))
    for tool in tools:
        cells = []
        for item in corpus:
            m = results.get((item["name"], tool.label))
            ok = m is not None and not m.mismatch and not m.error and m.packed
            cells.append(f"{item['bytes'] / m.packed:.3f}" if ok else "-")
        lines.append(f"| {tool.label} | " + " | ".join(cells) + " |")
    lines.append("")
    lines.append("zoq32's packed size is the whole archive (headers and names included). "
                 "For the tree, zoq32 archives the directory with `a -r`; the peers compress "
                 "a tar of it, and the ratio and speeds of all use the total bytes of the files.")
    return "\n".join(lines) + "\n", failures


# ------------------------------------------------------------------ main ---

def main():
    parser = argparse.ArgumentParser(
        description="Compare zoq32 with gzip -9, bzip2 -9, xz -6 and zstd -19 on real files "
                    "of this machine; prints a Markdown table.")
    parser.add_argument("--zoq32", default=DEFAULT_ZOQ32,
                        help="path of the zoq32 binary (default: %(default)s)")
    parser.add_argument("-n", "--runs", type=int, default=3,
                        help="runs per measurement; medians are reported (default: 3)")
    parser.add_argument("--size-mb", type=float, default=1.5,
                        help="size cap of each joined corpus entry, in MB (default: 1.5)")
    parser.add_argument("--tree-mb", type=float, default=1.5,
                        help="size cap of the tree entry, in MB (default: 1.5)")
    parser.add_argument("--only", default="",
                        help="comma-separated corpus entries to run (default: all): "
                             + ",".join(e["name"] for e in CORPUS))
    parser.add_argument("--tools", default="",
                        help="comma-separated tool labels prefixes to run, e.g. 'zoq32,xz' "
                             "(default: all)")
    parser.add_argument("--rss", choices=["auto", "time", "wait4"], default="auto",
                        help="how peak memory is read: /usr/bin/time -f %%M, or wait4's "
                             "ru_maxrss (default: time when present)")
    parser.add_argument("--timeout", type=float, default=600.0,
                        help="seconds after which one run is killed (default: 600)")
    parser.add_argument("--no-scaling", action="store_true",
                        help="leave out the thread scaling tables of zoq32")
    parser.add_argument("-o", "--output", help="also write the Markdown report to this file")
    parser.add_argument("--workdir", help="scratch directory (default: a new one under $TMPDIR)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    args = parser.parse_args()

    if args.runs < 1:
        parser.error("--runs must be at least 1")
    global run_timeout
    run_timeout = args.timeout
    zoq32 = os.path.abspath(args.zoq32)
    rss_mode = args.rss
    if rss_mode == "auto":
        rss_mode = "time" if os.access(TIME_BIN, os.X_OK) else "wait4"
    elif rss_mode == "time" and not os.access(TIME_BIN, os.X_OK):
        parser.error(f"{TIME_BIN} not found")
    only = {s for s in args.only.split(",") if s}
    unknown = only - {e["name"] for e in CORPUS}
    if unknown:
        parser.error("unknown corpus entries: " + ", ".join(sorted(unknown)))

    tools = make_tools(zoq32)
    wanted = [s for s in args.tools.split(",") if s]
    if wanted:
        tools = [t for t in tools if any(t.label.startswith(w) for w in wanted)]
    available = []
    zoq32_missing = False
    for tool in tools:
        if tool_available(tool):
            available.append(tool)
        else:
            what = tool.pack if tool.kind != "stream" else tool.pack[0]
            if tool.kind == "python":
                what = "python3 -m zoq (python/zoq/__main__.py)"
            log(f"warning: {what} not found; {tool.label} is left out")
            zoq32_missing |= tool.kind == "zoq32"

    if args.workdir:
        os.makedirs(args.workdir, exist_ok=True)
        workdir = tempfile.mkdtemp(prefix="zoqbench-", dir=args.workdir)
    else:
        workdir = tempfile.mkdtemp(prefix="zoqbench-")
    started = time.perf_counter()
    results = {}
    try:
        corpus = build_corpus(workdir, int(args.size_mb * 1e6), int(args.tree_mb * 1e6), only)
        for item in corpus:
            for tool in available:
                scratch = os.path.join(workdir, "run")
                os.makedirs(scratch)
                log(f"{item['name']}: {tool.label} ...")
                begun = time.perf_counter()
                if tool.kind == "zoq32":
                    with zoq32_threads(tool.threads):
                        m = measure_zoq32(tool, item, args.runs, rss_mode, scratch)
                elif tool.kind == "libzoq":
                    m = measure_libzoq(tool, item, args.runs, rss_mode, scratch)
                elif tool.kind == "python":
                    m = measure_python(tool, item, args.runs, rss_mode, scratch)
                else:
                    m = measure_stream(tool, item, args.runs, rss_mode, scratch)
                log(f"{item['name']}: {tool.label} done in {time.perf_counter() - begun:.1f} s")
                results[(item["name"], tool.label)] = m
                shutil.rmtree(scratch)
        scaling = []
        if not args.no_scaling and not zoq32_missing:
            for item in corpus:
                if item["name"] in SCALING_ENTRIES:
                    scratch = os.path.join(workdir, "run")
                    os.makedirs(scratch)
                    log(f"{item['name']}: zoq32 thread scaling ...")
                    scaling.append((item["name"], measure_scaling(zoq32, item, args.runs, rss_mode, scratch)))
                    shutil.rmtree(scratch)
        floor_kb = None
        if rss_mode == "wait4":
            floor_kb = run_measured(["true"], workdir, None, None, rss_mode, workdir).maxrss_kb
        report, failures = render(corpus, tools, results, args.runs, rss_mode, floor_kb, zoq32,
                                  time.perf_counter() - started)
        if scaling:
            report += "\n" + render_scaling(scaling)
    finally:
        if args.keep:
            log(f"scratch directory kept: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)

    sys.stdout.write(report)
    if args.output:
        with open(args.output, "w") as f:
            f.write(report)
    mismatches = sum(1 for m in results.values() if m.mismatch)
    if mismatches:
        log(f"\nERROR: {mismatches} measurement(s) gave back data that differs from the input")
        return 2
    if failures:
        log(f"\nwarning: {failures} measurement(s) failed; see the table")
        return 1
    if zoq32_missing:
        log(f"\nwarning: {zoq32} was not found (build it with `make`, or give --zoq32)")
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        log("interrupted")
        sys.exit(130)
