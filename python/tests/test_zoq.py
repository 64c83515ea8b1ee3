"""The zoq module against the real program, in both directions, and against
damaged archives, wrong passwords and hostile names; names that cannot be
stored, and the caller's own paths taken as the system spells them."""

import gc
import io
import os
import re
import shutil
import sys
import unittest
import zlib

import zoq
from support import Fixture, forged_archive, run, sample
from zoq import _library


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
        self.assertEqual(self.read_file("x", "dir", "f.txt"), FILES["a.txt"])
        self.assertEqual(self.read_file("x", "stored.txt"), b"stored")
        with zoq.ZoqFile(self.path("lib.zoq")) as archive:
            self.assertEqual([i.method for i in archive.infolist()], [2, 2, 0])
            self.assertEqual(archive.getinfo("dir/f.txt").dict_kb, 256)

    def test_an_exception_in_the_with_block_keeps_the_old_archive(self):
        with zoq.ZoqFile(self.path("k.zoq"), "w") as archive:
            archive.writestr("one", b"1")
        before = self.read_file("k.zoq")
        with self.assertRaises(RuntimeError):
            with zoq.ZoqFile(self.path("k.zoq"), "w") as archive:
                archive.writestr("two", b"2")
                raise RuntimeError("stop")
        self.assertEqual(self.read_file("k.zoq"), before)
        self.assertFalse(os.path.exists(self.path("k.$$$")))


class Damage(Fixture):
    def test_a_damaged_item_raises_crc_error_and_testzip_names_it(self):
        with zoq.ZoqFile(self.path("d.zoq"), "w") as archive:
            archive.writestr("good.txt", sample(20000, 3))
            archive.writestr("bad.txt", sample(20000, 4))
        with zoq.ZoqFile(self.path("d.zoq")) as archive:
            bad = archive.getinfo("bad.txt")
        raw = bytearray(self.read_file("d.zoq"))
        raw[bad.header_offset + 56 + len("bad.txt") + bad.compress_size // 2] ^= 0x55
        self.write_file(bytes(raw), "d.zoq")
        with zoq.ZoqFile(self.path("d.zoq")) as archive:
            self.assertEqual(archive.testzip(), "bad.txt")
            self.assertEqual(archive.read("good.txt"), sample(20000, 3))
            with self.assertRaises(zoq.CrcError):
                archive.read("bad.txt")
        self.assertEqual(run(["t", "d.zoq"], self.dir).returncode, 4)

    def test_a_damaged_header_or_a_foreign_file_raises_bad_archive(self):
        with zoq.ZoqFile(self.path("h.zoq"), "w") as archive:
            archive.writestr("x.txt", b"x" * 1000)
        raw = bytearray(self.read_file("h.zoq"))
        raw[8 + 50] ^= 1  # OriginalSize, under the header CRC
        self.write_file(bytes(raw), "h.zoq")
        with self.assertRaises(zoq.BadArchive):
            zoq.ZoqFile(self.path("h.zoq"))
        self.write_file(b"not an archive", "t.zoq")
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


class Lookups(Fixture):
    """Finding an item by its name or its ZoqInfo costs the same however many
    items come before it. Counted in lines the module executes, which the
    load of the machine does not change."""

    def lines_to_reach_every_item(self, count):
        path = self.path("n%d.zoq" % count)
        with zoq.ZoqFile(path, "w", method=0) as archive:
            for i in range(count):
                archive.writestr("dir/f%d.txt" % i, b"x")
        package = os.path.dirname(zoq.__file__)
        lines = 0

        def trace(frame, event, _arg):
            nonlocal lines
            if event == "line" and frame.f_code.co_filename.startswith(package):
                lines += 1
            return trace

        with zoq.ZoqFile(path) as archive:
            names = archive.namelist()
            sys.settrace(trace)
            try:
                archive.extractall(self.path("out%d" % count))
                for name in names:
                    archive.getinfo(name)
            finally:
                sys.settrace(None)
        self.assertEqual(len(os.listdir(self.path("out%d" % count, "dir"))), count)
        return lines

    def test_extractall_and_getinfo_are_linear_in_the_number_of_items(self):
        small, large = self.lines_to_reach_every_item(100), self.lines_to_reach_every_item(400)
        # Four times the items: four times the lines, where a scan of the
        # items before each one takes sixteen times.
        self.assertLess(large, 5 * small)

    def test_the_last_item_of_a_name_wins_and_every_spelling_finds_it(self):
        with zoq.ZoqFile(self.path("twice.zoq"), "w") as archive:
            archive.writestr("dir/a.txt", b"old")
            archive.writestr("other.txt", b"other")
            archive.writestr("dir/a.txt", b"new")
        with zoq.ZoqFile(self.path("twice.zoq")) as archive:
            for spelling in ("dir/a.txt", "dir\\a.txt", b"dir\\a.txt"):
                with self.subTest(spelling=spelling):
                    self.assertEqual(archive.read(spelling), b"new")
            first = archive.infolist()[0]
            self.assertEqual(archive.read(first), b"old")
            with self.assertRaises(KeyError):
                archive.getinfo("a.txt")


class Finalising(Fixture):
    def test_a_writer_dropped_without_close_is_committed_with_a_resource_warning(self):
        archive = zoq.ZoqFile(self.path("f.zoq"), "w")
        archive.writestr("kept.txt", b"kept")
        with self.assertWarns(ResourceWarning):
            del archive
            gc.collect()
        self.assertFalse(os.path.exists(self.path("f.$$$")))
        self.assertEqual(run(["t", "f.zoq"], self.dir).returncode, 0)
        with zoq.ZoqFile(self.path("f.zoq")) as archive:
            self.assertEqual(archive.read("kept.txt"), b"kept")


class WriteModeItems(Fixture):
    def test_infolist_while_writing_is_what_a_reader_sees_afterwards(self):
        self.make_files({"in/big.txt": sample(50000, 7)})
        path = self.path("w.zoq")
        with zoq.ZoqFile(path, "w", method=2, dict_kb=64) as archive:
            self.assertEqual(archive.infolist(), [])
            archive.write(self.path("in", "big.txt"), "big.txt")
            archive.writestr("dir/mem.txt", b"abc" * 100, method=0, mtime=1700000000)
            self.assertEqual(archive.namelist(), ["big.txt", "dir/mem.txt"])
            written = [vars(info) for info in archive]
        self.assertEqual([info["method"] for info in written], [2, 0])
        with zoq.ZoqFile(path) as archive:
            self.assertEqual([vars(info) for info in archive], written)
        with zoq.ZoqFile(path, "a", method=0) as archive:
            self.assertEqual([vars(info) for info in archive], written)
            archive.writestr("new.txt", b"n")
            appended = [vars(info) for info in archive]
        self.assertEqual(len(appended), 3)
        with zoq.ZoqFile(path) as archive:
            self.assertEqual([vars(info) for info in archive], appended)


class Versions(unittest.TestCase):
    def test_the_module_and_the_library_have_the_projects_version(self):
        cmake = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "CMakeLists.txt")
        with open(cmake) as f:
            version = re.search(r"project\(zoq32 VERSION ([0-9.]+)", f.read()).group(1)
        self.assertEqual(zoq.__version__, version)
        self.assertEqual(zoq.library_version(), version)

    def test_a_library_of_another_major_version_or_an_older_minor_is_refused(self):
        cases = [("0.3.0", True), ("0.3.12", True), ("0.9.0", True), ("1.3.0", False), ("0.2.9", False),
                 ("", False), ("zero", False)]
        for text, fits in cases:
            with self.subTest(version=text):
                if fits:
                    _library.check_version(text, "libzoq.so.0")
                else:
                    with self.assertRaises(ImportError):
                        _library.check_version(text, "libzoq.so.0")


class Unpacking(Fixture):
    def test_shutil_unpacks_archives_of_either_spelling(self):
        for name in ("a.ZOQ", "b.zoq"):
            with self.subTest(name=name):
                with zoq.ZoqFile(self.path(name), "w") as archive:
                    archive.writestr("dir/f.txt", name.encode())
                shutil.unpack_archive(self.path(name), self.path("out-" + name))
                self.assertEqual(self.read_file("out-" + name, "dir", "f.txt"), name.encode())
        self.write_file(b"no archive", "c.zoq")
        with self.assertRaises(shutil.ReadError):
            shutil.unpack_archive(self.path("c.zoq"), self.path("out-c"))


def write_end_of_pipe():
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


class FileObjects(Fixture):
    def setUp(self):
        super().setUp()
        self.make_files(FILES)
        self.assertEqual(run(["a", "arc", "-r"], self.dir).returncode, 0)
        self.bytes = self.read_file("arc.ZOQ")

    def test_an_archive_reads_the_same_from_any_seekable_binary_file_object(self):
        class ReadAndSeekOnly:
            """No readinto, no seekable(): the least a file object has."""

            def __init__(self, data):
                self.inner = io.BytesIO(data)

            def read(self, size=-1):
                return self.inner.read(size)

            def seek(self, offset, whence=0):
                return self.inner.seek(offset, whence)

        opened = open(self.path("arc.ZOQ"), "rb")
        self.addCleanup(opened.close)
        for fileobj in (opened, io.BytesIO(self.bytes), ReadAndSeekOnly(self.bytes)):
            with self.subTest(fileobj=type(fileobj).__name__):
                with zoq.ZoqFile(fileobj) as archive:
                    self.assertEqual(sorted(archive.namelist()), sorted(FILES))
                    for name, data in FILES.items():
                        self.assertEqual(archive.read(name), data)
                    self.assertIsNone(archive.testzip())
                    out = self.path("out-" + type(fileobj).__name__)
                    archive.extractall(out)
                self.assertEqual(self.read_file(out, "sub", "b.txt"), FILES["sub/b.txt"])
        self.assertFalse(opened.closed, "a file object passed in stays the caller's")

    def test_a_failing_file_object_raises_its_own_error(self):
        class FailsAfter(io.BytesIO):
            def __init__(self, data, limit):
                super().__init__(data)
                self.limit = limit

            def readinto(self, buffer):
                if self.tell() + len(buffer) > self.limit:
                    raise OSError("the disk went away")
                return super().readinto(buffer)

        with self.assertRaisesRegex(OSError, "the disk went away"):
            zoq.ZoqFile(FailsAfter(self.bytes, 20))
        with self.assertRaisesRegex(zoq.BadArchive, "not a .ZOQ archive"):
            zoq.ZoqFile(io.BytesIO(b"not an archive"))
        self.write_file(self.bytes[:40], "cut.zoq")
        with open(os.open(self.path("cut.zoq"), os.O_RDONLY), "rb") as cut:  # its name is an int
            with self.assertRaisesRegex(zoq.BadArchive, "^%d: " % cut.fileno()):
                zoq.ZoqFile(cut)
        fileobj = FailsAfter(self.bytes, len(self.bytes))
        with zoq.ZoqFile(fileobj) as archive:
            fileobj.limit = 0
            with self.assertRaisesRegex(OSError, "the disk went away"):
                archive.read("a.txt")

    def test_what_cannot_be_read_as_an_archive_is_a_type_error(self):
        text = open(self.path("arc.ZOQ"), "r", encoding="latin-1")
        self.addCleanup(text.close)
        read_end, write_end = os.pipe()
        pipe = open(read_end, "rb", buffering=0)
        self.addCleanup(pipe.close)
        os.close(write_end)
        for fileobj in (text, pipe, 42):
            with self.subTest(fileobj=fileobj):
                with self.assertRaises(TypeError):
                    zoq.ZoqFile(fileobj)
        read_only = open(self.path("arc.ZOQ"), "rb")
        self.addCleanup(read_only.close)
        for fileobj, mode in ((read_only, "w"), (open(write_end_of_pipe(), "wb", buffering=0), "w"),
                              (io.BytesIO(self.bytes), "a")):
            with self.subTest(fileobj=fileobj, mode=mode):
                self.addCleanup(fileobj.close)
                with self.assertRaises(TypeError):
                    zoq.ZoqFile(fileobj, mode)


SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tests",
                       "sample_archives", "samples")


class FileObjectWriting(Fixture):
    ITEMS = [("a.txt", sample(30000, 1)), ("dir/b.bin", bytes(range(256)) * 9), ("c.txt", b"")]

    def write_items(self, target, **options):
        with zoq.ZoqFile(target, "w", dict_kb=64, **options) as archive:
            for name, data in self.ITEMS:
                archive.writestr(name, data, mtime=1700000000)
            self.assertEqual(archive.namelist(), [name for name, _ in self.ITEMS])

    def test_an_archive_written_into_a_file_object_is_the_one_written_to_a_path(self):
        self.write_items(self.path("path.zoq"))
        expected = self.read_file("path.zoq")
        memory = io.BytesIO()
        self.write_items(memory)
        self.assertEqual(memory.getvalue(), expected)
        with open(self.path("file.zoq"), "w+b") as f:
            self.write_items(f)
            self.assertFalse(f.closed)
        self.assertEqual(self.read_file("file.zoq"), expected)
        self.assertEqual(run(["t", "file.zoq"], self.dir).returncode, 0)
        # After other bytes: the archive starts where the file object stood,
        # and reads back from there.
        shared = io.BytesIO(b"before the archive")
        shared.seek(0, io.SEEK_END)
        self.write_items(shared, pwd="pw")
        self.assertTrue(shared.getvalue().startswith(b"before the archive" + expected[:8]))
        shared.seek(len(b"before the archive"))
        with zoq.ZoqFile(shared, pwd="pw") as archive:
            self.assertEqual([archive.read(name) for name, _ in self.ITEMS], [data for _, data in self.ITEMS])

    def test_an_exception_or_a_failing_file_object_leaves_no_half_archive(self):
        output = io.BytesIO(b"kept")
        output.seek(4)
        with self.assertRaises(RuntimeError):
            with zoq.ZoqFile(output, "w") as archive:
                archive.writestr("x.txt", b"x" * 1000)
                raise RuntimeError("stop")
        self.assertEqual(output.getvalue(), b"kept")

        class FullDisk(io.BytesIO):
            def write(self, data):
                if self.tell() + len(data) > 5000:
                    raise OSError("no space left")
                return super().write(data)

        output = FullDisk()
        with self.assertRaisesRegex(OSError, "no space left"):
            with zoq.ZoqFile(output, "w", method=0) as archive:
                archive.writestr("small.txt", b"s" * 100)
                archive.writestr("large.txt", b"L" * 10000)
        self.assertEqual(output.getvalue(), b"")

    def test_every_thread_count_packs_the_programs_bytes(self):
        self.make_files({"big.txt": sample(1 << 20, 3)})
        self.assertEqual(run(["a", "prog", "-md64", "big.txt"], self.dir).returncode, 0)
        expected = self.read_file("prog.ZOQ")
        for threads in (1, 2, 4):
            with self.subTest(threads=threads):
                target = self.path("t%d.zoq" % threads)
                with zoq.ZoqFile(target, "w", dict_kb=64, threads=threads) as archive:
                    archive.write(self.path("big.txt"), "big.txt")
                self.assertEqual(self.read_file(target), expected)
        with self.assertRaises(zoq.ZoqError):
            zoq.ZoqFile(self.path("bad.zoq"), "w", threads=100000)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.txt", "prog.ZOQ", "t1.zoq", "t2.zoq", "t4.zoq"])


class Salvage(Fixture):
    def test_a_damaged_header_is_passed_over_to_the_next_good_one(self):
        sample_path = os.path.join(SAMPLES, "damaged-middle.zoq")
        with self.assertRaises(zoq.BadArchive):
            zoq.ZoqFile(sample_path)
        with zoq.ZoqFile(sample_path, salvage=True) as archive:
            self.assertEqual(archive.namelist(), ["five.txt", "one.txt", "three.txt", "two.txt"])
            [damage] = archive.damage
            five, one = archive.getinfo("five.txt"), archive.getinfo("one.txt")
            self.assertEqual(damage.offset, five.header_offset + five.header_size + five.compress_size)
            self.assertEqual(damage.offset + damage.size, one.header_offset)
            self.assertEqual(archive.testzip(all=True), ["three.txt"])
            self.assertEqual(len(archive.read("two.txt")), 2500)
        with zoq.ZoqFile(self.path("good.zoq"), "w") as archive:
            archive.writestr("a", b"a")
        with zoq.ZoqFile(self.path("good.zoq"), salvage=True) as archive:
            self.assertEqual(archive.damage, [])
        with self.assertRaises(ValueError):
            zoq.ZoqFile(self.path("good.zoq"), "a", salvage=True)


class DamagedItems(Fixture):
    def test_testzip_all_names_every_damaged_item_and_goes_on_after_each(self):
        names = ["a.txt", "b.txt", "c.txt", "d.txt"]
        path = self.path("d.zoq")
        with zoq.ZoqFile(path, "w") as archive:
            for seed, name in enumerate(names):
                archive.writestr(name, sample(20000, seed))
        with zoq.ZoqFile(path) as archive:
            self.assertEqual(archive.testzip(all=True), [])
            infos = archive.infolist()
        self.damage_data("d.zoq", infos[1])
        self.damage_data("d.zoq", infos[3])
        with zoq.ZoqFile(path) as archive:
            self.assertEqual(archive.testzip(), "b.txt")
            self.assertEqual(archive.testzip(all=True), ["b.txt", "d.txt"])
            self.assertEqual(archive.read("c.txt"), sample(20000, 2))


if __name__ == "__main__":
    unittest.main()
