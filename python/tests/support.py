"""What the module's tests share: sample bytes, the real program and the
module's command line as subprocesses, and a scratch directory per test.

The tests run with ZOQ_LIBRARY (libzoq.so.0), ZOQ32_BINARY (the program) and
PYTHONPATH (the python/ folder) set, as `make check` does."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ZOQ32 = os.environ.get("ZOQ32_BINARY", "zoq32")
if os.sep in ZOQ32:
    ZOQ32 = os.path.abspath(ZOQ32)  # the tests run it in other directories

# The module's command line runs in the scratch directory, so its import
# path must not be relative.
_ENV = dict(os.environ)
if _ENV.get("PYTHONPATH"):
    _ENV["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in _ENV["PYTHONPATH"].split(os.pathsep))
if _ENV.get("ZOQ_LIBRARY"):
    _ENV["ZOQ_LIBRARY"] = os.path.abspath(_ENV["ZOQ_LIBRARY"])


def sample(size, seed):
    """Text-like bytes that the LZ method shrinks, different for each seed."""
    out = bytearray()
    x = seed * 2654435761 + 1
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out += b"line %d of the sample text\n" % (x % 97)
    return bytes(out[:size])


def forged_archive(items):
    """The bytes of an archive of stored items under any names at all, as
    another program might have written it."""
    out = bytearray(b"ZOQ\xc6\xd2\xc1\x00\x00")
    for name, data in items:
        rest = struct.pack("<HHBHHI24xIBIIH", 0, 56 + len(name), 0, 0, 3, 0x20,
                           zlib.crc32(data), 2, len(data), len(data), len(name)) + name
        out += struct.pack("<I", zlib.crc32(rest)) + rest + data
    return bytes(out)


def run(args, cwd, stdin=None):
    """The program, with its output as bytes."""
    return subprocess.run([ZOQ32] + args, cwd=cwd, input=stdin, stdin=None if stdin else subprocess.DEVNULL,
                          capture_output=True)


def run_module(args, cwd, stdout=subprocess.PIPE, **env):
    """python3 -m zoq, with its output as bytes; `env` adds variables."""
    return subprocess.run([sys.executable, "-m", "zoq"] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=stdout, stderr=subprocess.PIPE, env=dict(_ENV, **env))


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zoq-py-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make_files(self, files):
        """Writes {relative name: bytes}; names may be str or bytes."""
        for name, data in files.items():
            full = os.path.join(os.fsencode(self.dir), os.fsencode(name))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)

    def read_file(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def write_file(self, data, *parts):
        with open(self.path(*parts), "wb") as f:
            f.write(data)

    def files_below(self, folder):
        """Every file below `folder` as a sorted list of relative byte names."""
        top = os.fsencode(self.path(folder))
        return sorted(os.path.relpath(os.path.join(d, f), top)
                      for d, _, files in os.walk(top) for f in files)

    def damage_data(self, archive_path, info, where=0.5):
        """Flips a packed byte of an item (its header stays intact)."""
        raw = bytearray(self.read_file(archive_path))
        raw[info.header_offset + info.header_size + int(info.compress_size * where)] ^= 0x55
        self.write_file(bytes(raw), archive_path)
