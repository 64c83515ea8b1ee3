"""The zoq module against the real program, in both directions, and against
damaged archives, wrong passwords and hostile names; names that cannot be
stored, and the caller's own paths taken as the system spells them.

Run with ZOQ_LIBRARY (libzoq.so.0), ZOQ32_BINARY (the program) and PYTHONPATH
(the python/ folder) set, as `make check` does."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

import zoq

ZOQ32 = os.environ.get("ZOQ32_BINARY", "zoq32")
if os.sep in ZOQ32:
    ZOQ32 = os.path.abspath(ZOQ32)  # the tests run it in other directories


def sample(size, seed):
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


def run(args, cwd):
    return subprocess.run([ZOQ32] + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zoq-py-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make_files(self, files):
        for name, data in files.items():
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            with open(self.path(name), "wb") as f:
                f.write(data)


FILES = {"a.txt": sample(80000, 1), "sub/b.txt": sample(500, 2), "empty": b"", "noise.bin": os.urandom(3000)}


class ProgramToPython(Fixture):
    def test_names_sizes_crcs_and_bytes_are_the_programs(self):
        self.make_files(FILES)
        self.assertEqual(run(["a", "arc", "-r", "-m3"], self.dir).returncode, 0)
        with zoq.ZoqFile(self.path("arc.ZOQ")) as archive:
            self.assertEqual(sorted(archive.namelist()), sorted(FILES))
            for info in archive.infolist():
                data = FILES[info.filename]
                self.assertEqual(info.file_size, len(data))
                self.assertEqual(info.CRC, zlib.crc32(data))
                self.assertFalse(info.is_garbled)
                self.assertEqual(archive.read(info.filename), data)
                with archive.open(info.filename) as stream:
                    self.assertEqual(stream.read(), data)
                self.assertAlmostEqual(info.mtime, os.stat(self.path(info.filename)).st_mtime, delta=2)
            self.assertEqual(archive.getinfo("noise.bin").method, 0)
            self.assertEqual(archive.getinfo("noise.bin").compress_size, 3000)
            self.assertIsNone(archive.testzip())
            archive.extractall(self.path("out"))
        for name, data in FILES.items():
            with open(self.path("out", name), "rb") as f:
                self.assertEqual(f.read(), data)
        with self.assertRaises(KeyError):
            zoq.ZoqFile(self.path("arc.ZOQ")).read("missing")


class PythonToProgram(Fixture):
    def test_the_program_tests_and_extracts_what_the_module_wrote(self):
        self.make_files({"in/f.txt": FILES["a.txt"]})
        with zoq.ZoqFile(self.path("lib.zoq"), "w", method=2, dict_kb=256) as archive:
            archive.write(self.path("in", "f.txt"), "dir/f.txt")
            archive.writestr("mem.txt", b"from memory\n" * 50)
        with zoq.ZoqFile(self.path("lib.zoq"), "a", method=0) as archive:
            archive.writestr("stored.txt", "stored")
        self.assertFalse(os.path.exists(self.path("lib.$$$")))
        result = run(["t", "lib.zoq"], self.dir)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(b"  3 file(s)", result.stdout)
        os.mkdir(self.path("x"))
        self.assertEqual(run(["x", "../lib.zoq"], self.path("x")).returncode, 0)
        with open(self.path("x", "dir", "f.txt"), "rb") as f:
            self.assertEqual(f.read(), FILES["a.txt"])
        with open(self.path("x", "stored.txt"), "rb") as f:
            self.assertEqual(f.read(), b"stored")
        with zoq.ZoqFile(self.path("lib.zoq")) as archive:
            self.assertEqual([i.method for i in archive.infolist()], [2, 2, 0])
            self.assertEqual(archive.getinfo("dir/f.txt").dict_kb, 256)

    def test_an_exception_in_the_with_block_keeps_the_old_archive(self):
        with zoq.ZoqFile(self.path("k.zoq"), "w") as archive:
            archive.writestr("one", b"1")
        before = open(self.path("k.zoq"), "rb").read()
        with self.assertRaises(RuntimeError):
            with zoq.ZoqFile(self.path("k.zoq"), "w") as archive:
                archive.writestr("two", b"2")
                raise RuntimeError("stop")
        self.assertEqual(open(self.path("k.zoq"), "rb").read(), before)
        self.assertFalse(os.path.exists(self.path("k.$$$")))


class Damage(Fixture):
    def test_a_damaged_item_raises_crc_error_and_testzip_names_it(self):
        with zoq.ZoqFile(self.path("d.zoq"), "w") as archive:
            archive.writestr("good.txt", sample(20000, 3))
            archive.writestr("bad.txt", sample(20000, 4))
        with zoq.ZoqFile(self.path("d.zoq")) as archive:
            bad = archive.getinfo("bad.txt")
        raw = bytearray(open(self.path("d.zoq"), "rb").read())
        raw[bad.header_offset + 56 + len("bad.txt") + bad.compress_size // 2] ^= 0x55
        open(self.path("d.zoq"), "wb").write(raw)
        with zoq.ZoqFile(self.path("d.zoq")) as archive:
            self.assertEqual(archive.testzip(), "bad.txt")
            self.assertEqual(archive.read("good.txt"), sample(20000, 3))
            with self.assertRaises(zoq.CrcError):
                archive.read("bad.txt")
        self.assertEqual(run(["t", "d.zoq"], self.dir).returncode, 4)

    def test_a_damaged_header_or_a_foreign_file_raises_bad_archive(self):
        with zoq.ZoqFile(self.path("h.zoq"), "w") as archive:
            archive.writestr("x.txt", b"x" * 1000)
        raw = bytearray(open(self.path("h.zoq"), "rb").read())
        raw[8 + 50] ^= 1  # OriginalSize, under the header CRC
        open(self.path("h.zoq"), "wb").write(raw)
        with self.assertRaises(zoq.BadArchive):
            zoq.ZoqFile(self.path("h.zoq"))
        open(self.path("t.zoq"), "wb").write(b"not an archive")
        with self.assertRaises(zoq.BadArchive):
            zoq.ZoqFile(self.path("t.zoq"))
        with self.assertRaises(FileNotFoundError):
            zoq.ZoqFile(self.path("none.zoq"))


class Passwords(Fixture):
    def test_a_wrong_password_is_a_crc_error(self):
        self.make_files({"p.txt": sample(7000, 5)})
        self.assertEqual(run(["a", "arc", "-gsecret"], self.dir).returncode, 0)
        with zoq.ZoqFile(self.path("arc.ZOQ")) as archive:
            self.assertTrue(archive.getinfo("p.txt").is_garbled)
            with self.assertRaises(zoq.CrcError):
                archive.read("p.txt", pwd=b"wrong")
            with self.assertRaises(zoq.CrcError):
                archive.read("p.txt")
            self.assertEqual(archive.read("p.txt", pwd="secret"), sample(7000, 5))
            archive.setpassword(b"secret")
            self.assertIsNone(archive.testzip())
        with zoq.ZoqFile(self.path("w.zoq"), "w", pwd="pw") as archive:
            archive.writestr("g.txt", b"garbled")
        self.assertEqual(run(["t", "w.zoq", "-gpw"], self.dir).returncode, 0)
        self.assertEqual(run(["t", "w.zoq", "-gno"], self.dir).returncode, 4)


class HostileNames(Fixture):
    HOSTILE = ["../up.txt", "a/../../up2.txt", "/abs.txt", "c:drive.txt"]

    def test_names_that_leave_the_directory_are_refused(self):
        hostile = self.HOSTILE
        with open(self.path("evil.zoq"), "wb") as f:
            f.write(forged_archive([(name.encode(), b"bad") for name in hostile] + [(b"ok\\fine.txt", b"good")]))
        out = self.path("out")
        os.mkdir(out)
        with zoq.ZoqFile(self.path("evil.zoq")) as archive:
            for name in hostile:
                with self.assertRaises(zoq.UnsafeName):
                    archive.extract(name, out)
            self.assertEqual(archive.extract("ok/fine.txt", out), os.path.join(out, "ok/fine.txt"))
            with self.assertRaises(zoq.UnsafeName):
                archive.extractall(out)
        found = sorted(os.path.relpath(os.path.join(d, f), self.dir)
                       for d, _, files in os.walk(self.dir) for f in files)
        self.assertEqual(found, ["evil.zoq", os.path.join("out", "ok", "fine.txt")])

    def test_a_link_in_the_path_is_never_followed(self):
        with zoq.ZoqFile(self.path("l.zoq"), "w") as archive:
            archive.writestr("sub/f.txt", b"through the link")
        os.makedirs(self.path("out"))
        os.makedirs(self.path("elsewhere"))
        os.symlink(self.path("elsewhere"), self.path("out", "sub"))
        with zoq.ZoqFile(self.path("l.zoq")) as archive:
            with self.assertRaises(zoq.UnsafeName):
                archive.extract("sub/f.txt", self.path("out"))
        self.assertEqual(os.listdir(self.path("elsewhere")), [])

    def test_the_writer_stores_no_name_that_extraction_refuses(self):
        self.make_files({"f.txt": b"file", "back\\slash.txt": b"own name"})
        with zoq.ZoqFile(self.path("w.zoq"), "w") as archive:
            for name in self.HOSTILE + ["stream.txt:x", "dir/"]:
                with self.subTest(name=name):
                    with self.assertRaises(zoq.UnsafeName):
                        archive.writestr(name, b"bad")
                    with self.assertRaises(zoq.UnsafeName):
                        archive.write(self.path("f.txt"), name)
            # A C string ends at a NUL: such a name, or path, never reaches
            # the library as another one.
            for call in (lambda: archive.writestr("a\0b.txt", b"x"),
                         lambda: archive.write(self.path("f.txt"), b"a\0b.txt"),
                         lambda: archive.write(self.path("f.txt") + "\0.txt", "c.txt")):
                with self.assertRaises(ValueError):
                    call()
            # Its own path is no name for a file whose name holds a '\\'.
            previous = os.getcwd()
            os.chdir(self.dir)
            try:
                with self.assertRaises(zoq.UnsafeName):
                    archive.write("back\\slash.txt")
            finally:
                os.chdir(previous)
            archive.write(self.path("back\\slash.txt"), "b.txt")
            archive.writestr("ok.txt", b"ok")
        with zoq.ZoqFile(self.path("w.zoq")) as archive:
            self.assertEqual(archive.namelist(), ["b.txt", "ok.txt"])
            self.assertEqual(archive.read("b.txt"), b"own name")
            with self.assertRaises(ValueError):
                archive.read("ok.txt", pwd=b"a\0b")


class NativePaths(Fixture):
    def test_a_backslash_in_the_directory_is_part_of_a_name(self):
        with zoq.ZoqFile(self.path("arc.zoq"), "w") as archive:
            archive.writestr("f.txt", b"file")
        os.makedirs(self.path("top", "uploads"))
        with zoq.ZoqFile(self.path("arc.zoq")) as archive:
            archive.extract("f.txt", self.path("top", "uploads") + "/..\\..\\escaped")
        found = sorted(os.path.relpath(os.path.join(d, f), self.dir)
                       for d, dirs, files in os.walk(self.dir) for f in files + dirs)
        self.assertEqual(found, ["arc.zoq", "top", "top/uploads", "top/uploads/..\\..\\escaped",
                                 "top/uploads/..\\..\\escaped/f.txt"])


if __name__ == "__main__":
    unittest.main()
