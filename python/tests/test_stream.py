"""ZoqFile.open: items of the program's archives read as streams, in every
way a binary stream is read, with seeks both ways, damage found at the end,
and a memory that does not grow with the item."""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
import zlib

import zoq
from support import Fixture, run, sample

# Lines of many lengths, so that reads and lines cross the stream's buffer.
TEXT = b"".join(b"%d %s\n" % (i, b"x" * (i % 300)) for i in range(2000))


class Streams(Fixture):
    @classmethod
    def setUpClass(cls):
        # One archive by the program with an item of each method, also a
        # garbled one; the tests only read it.
        cls.files = {"m0.bin": os.urandom(150000), "m1.bin": bytes(50000) + TEXT[:20000], "m2.txt": TEXT,
                     "m3.wav": bytes(range(256)) * 800, "empty": b"", "garbled.txt": TEXT[::-1]}
        cls.folder = tempfile.mkdtemp(prefix="zoq-py-stream-")
        for name, data in cls.files.items():
            with open(os.path.join(cls.folder, name), "wb") as f:
                f.write(data)
        for switches, names in ((["-m0"], ["m0.bin", "empty"]), (["-m1"], ["m1.bin"]), (["-m2"], ["m2.txt"]),
                                (["-m3"], ["m3.wav"]), (["-gpw"], ["garbled.txt"])):
            result = run(["a", "arc"] + switches + names, cls.folder)
            assert result.returncode == 0, result.stdout
        cls.archive = os.path.join(cls.folder, "arc.ZOQ")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def open_item(self, archive, name):
        return archive.open(name, pwd="pw" if name == "garbled.txt" else None)

    def test_every_way_of_reading_gives_the_items_bytes(self):
        def chunks_of(size):
            return lambda s: b"".join(iter(lambda: s.read(size), b""))

        def into(size):
            def read(s):
                out, buffer = bytearray(), bytearray(size)
                while True:
                    n = s.readinto(buffer)
                    if n == 0:
                        return bytes(out)
                    out += buffer[:n]
            return read

        ways = {
            "read()": lambda s: s.read(),
            "read(-1) after read(0)": lambda s: s.read(0) + s.read(-1),
            "read(1)": chunks_of(1),
            "read(7)": chunks_of(7),
            "read(65536)": chunks_of(65536),
            "read(65537)": chunks_of(65537),
            "read(1 MB)": chunks_of(1 << 20),
            "readinto(1000)": into(1000),
            "readinto(100000)": into(100000),
            "read1": lambda s: b"".join(iter(s.read1, b"")),
            "peek then read": lambda s: s.peek()[:0] + s.read(),
            "lines": lambda s: b"".join(s),
            "readlines": lambda s: b"".join(s.readlines()),
            "copyfileobj": lambda s: _copied(s),
        }
        with zoq.ZoqFile(self.archive) as archive:
            self.assertEqual([info.method for info in archive], [0, 0, 1, 2, 3, 2])
            for name, data in self.files.items():
                for way, read in ways.items():
                    with self.subTest(item=name, way=way):
                        with self.open_item(archive, name) as stream:
                            self.assertIsInstance(stream, io.BufferedIOBase)
                            self.assertEqual(read(stream), data)
                            self.assertEqual(stream.read(), b"")
                            self.assertEqual(stream.tell(), len(data))

    def test_lines_are_the_lines_of_the_item(self):
        with zoq.ZoqFile(self.archive) as archive:
            with archive.open("m2.txt") as stream:
                self.assertEqual(stream.readline(), b"0 \n")
                self.assertEqual(stream.readline(5), b"1 x\n")
                self.assertEqual(list(stream)[:2], [b"2 xx\n", b"3 xxx\n"])
            with io.TextIOWrapper(archive.open("m2.txt"), encoding="ascii") as text:
                self.assertEqual(text.read().splitlines(), TEXT.decode().splitlines())

    def test_seeks_forward_back_and_from_the_end(self):
        data = self.files["m2.txt"]
        end = len(data)
        # (offset, whence, where the stream is then); each step then reads 33 bytes.
        steps = [(100, 0, 100), (70000, 1, 70133), (5, 0, 5), (-10, 2, end - 10), (0, 2, end),
                 (end + 50, 0, end), (131072, 0, 131072), (1, 1, 131106), (-131139, 1, 0), (-1, 2, end - 1)]
        with zoq.ZoqFile(self.archive) as archive, archive.open("m2.txt") as stream:
            self.assertTrue(stream.seekable())
            for offset, whence, where in steps:
                with self.subTest(offset=offset, whence=whence):
                    self.assertEqual(stream.seek(offset, whence), where)
                    self.assertEqual(stream.tell(), where)
                    self.assertEqual(stream.read(33), data[where:where + 33])
            for offset, whence in ((-1, 0), (-end - 1, 2), (-end - 1, 1)):
                with self.subTest(offset=offset, whence=whence):
                    with self.assertRaises(ValueError):
                        stream.seek(offset, whence)

    def test_a_damaged_item_fails_at_the_end_after_its_good_bytes(self):
        with zoq.ZoqFile(self.archive) as archive:
            info = archive.getinfo("m0.bin")
        shutil.copy(self.archive, self.path("d.zoq"))
        self.damage_data("d.zoq", info, where=0.9)
        data = self.files["m0.bin"]
        with zoq.ZoqFile(self.path("d.zoq")) as archive:
            with archive.open("m0.bin") as stream:
                self.assertEqual(stream.read(100000), data[:100000])
                with self.assertRaises(zoq.CrcError):
                    stream.read()
                with self.assertRaises(zoq.CrcError):
                    stream.read()
                stream.seek(0)
                self.assertEqual(stream.read(10), data[:10], "a seek starts a failed stream anew")
            with self.assertRaises(zoq.CrcError):
                archive.read("m0.bin")
            for pwd in (None, "wrong"):
                with self.subTest(pwd=pwd):
                    with archive.open(archive.infolist()[-1], pwd=pwd) as stream:
                        with self.assertRaises(zoq.CrcError):
                            stream.read()

    def test_streams_side_by_side_and_after_the_archive_is_closed(self):
        # In a file object the streams share one position, which each read
        # must set again for its own item.
        with open(self.archive, "rb") as f:
            raw = f.read()
        for source in (self.archive, io.BytesIO(raw)):
            with self.subTest(source=type(source).__name__):
                archive = zoq.ZoqFile(source)
                first, second = archive.open("m2.txt"), archive.open("m1.bin")
                archive.close()
                out = [bytearray(), bytearray()]
                while True:
                    a, b = first.read(4096), second.read(5000)
                    if not a and not b:
                        break
                    out[0] += a
                    out[1] += b
                self.assertEqual(out, [self.files["m2.txt"], self.files["m1.bin"]])
                second.seek(7)
                self.assertEqual(second.read(9), self.files["m1.bin"][7:16])
                first.close()
                second.close()
                with self.assertRaises(ValueError):
                    first.read()

    def test_an_archive_in_a_file_object_streams_the_same(self):
        with open(self.archive, "rb") as f:
            raw = f.read()
        with zoq.ZoqFile(io.BytesIO(raw)) as archive, archive.open("m3.wav") as stream:
            stream.seek(100000)
            self.assertEqual(stream.read(), self.files["m3.wav"][100000:])


def _copied(stream):
    out = io.BytesIO()
    shutil.copyfileobj(stream, out)
    return out.getvalue()


class Memory(Fixture):
    def test_a_200_mb_item_reads_in_1_mb_chunks_within_64_mb(self):
        size = 200 << 20
        zeros = 0
        for _ in range(size >> 20):
            zeros = zlib.crc32(bytes(1 << 20), zeros)
        # A process of its own, so that its peak resident set is the stream's.
        script = textwrap.dedent("""
            import resource, sys, zlib, zoq
            crc = total = 0
            with zoq.ZoqFile(sys.argv[1]) as archive, archive.open("big.bin") as stream:
                while True:
                    chunk = stream.read(1 << 20)
                    if not chunk:
                        break
                    crc, total = zlib.crc32(chunk, crc), total + len(chunk)
            print(total, crc, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
        """)
        # Stored bytes are copied through, the LZ method's pass through its
        # window: neither may hold the item.
        for method in ("-m0", "-m2"):
            with self.subTest(method=method):
                with open(self.path("big.bin"), "wb") as f:
                    f.truncate(size)  # zeros, without the disk
                result = run(["a", "big", method, "big.bin"], self.dir)
                self.assertEqual(result.returncode, 0, result.stdout)
                os.remove(self.path("big.bin"))
                out = subprocess.run([sys.executable, "-c", script, self.path("big.ZOQ")], capture_output=True,
                                     check=True)
                os.remove(self.path("big.ZOQ"))
                total, crc, peak_kb = (int(x) for x in out.stdout.split())
                self.assertEqual((total, crc), (size, zeros))
                self.assertLess(peak_kb, 64 << 10)


if __name__ == "__main__":
    unittest.main()
