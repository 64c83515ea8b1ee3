"""Item names and passwords between the program and the module, both ways:
UTF-8 names, bytes that are no UTF-8, and names from a DOS code page."""

import os
import unittest

import zoq
from support import Fixture, run, sample

# The file system's bytes of each name, and the name the module shows.
UTF8_NAMES = {
    b"caf\xc3\xa9.txt": "café.txt",
    b"r\xc3\xa9p/na\xc3\xafve \xe2\x82\xac.txt": "rép/naïve €.txt",
    b"bad\xff\xfe.bin": "bad\udcff\udcfe.bin",
}


class ProgramToModule(Fixture):
    def test_stored_names_read_as_utf8_and_extract_to_the_same_bytes(self):
        files = {raw: sample(1000 + len(raw), len(raw)) for raw in UTF8_NAMES}
        self.make_files({os.path.join(b"in", raw): data for raw, data in files.items()})
        self.assertEqual(run(["a", "../arc", "-r"], self.path("in")).returncode, 0)
        with zoq.ZoqFile(self.path("arc.ZOQ")) as archive:
            self.assertEqual(sorted(archive.namelist()), sorted(UTF8_NAMES.values()))
            for raw, name in UTF8_NAMES.items():
                with self.subTest(name=name):
                    info = archive.getinfo(name)
                    self.assertEqual(info.raw_name, raw.replace(b"/", b"\\"))
                    self.assertEqual(info.orig_filename, name.replace("/", "\\"))
                    self.assertEqual(archive.read(name), files[raw])
            archive.extractall(self.path("out"))
        self.assertEqual(self.files_below("out"), sorted(files))


class ModuleToProgram(Fixture):
    def test_written_names_are_the_bytes_the_program_extracts(self):
        self.make_files({"source.txt": b"from a file"})
        with zoq.ZoqFile(self.path("arc.zoq"), "w") as archive:
            for raw, name in UTF8_NAMES.items():
                archive.writestr(name, raw)
            archive.write(self.path("source.txt"), "d\u00e9j\u00e0/vu.txt")
            archive.writestr(b"given as \xe9 bytes", b"bytes")
        os.mkdir(self.path("out"))
        result = run(["x", "../arc.zoq"], self.path("out"))
        self.assertEqual(result.returncode, 0, result.stdout)
        expected = sorted(list(UTF8_NAMES) + [b"d\xc3\xa9j\xc3\xa0/vu.txt", b"given as \xe9 bytes"])
        self.assertEqual(self.files_below("out"), expected)
        for raw in UTF8_NAMES:
            self.assertEqual(self.read_file(os.fsdecode(b"out/" + raw)), raw)
        self.assertIn(b"caf\xc3\xa9.txt", run(["l", "arc.zoq"], self.dir).stdout)


class CodePages(Fixture):
    """Archives made on DOS store their names in an OEM code page."""

    # (encoding, file system bytes on DOS, the name in Python)
    CASES = [
        ("cp437", b"caf\x82.txt", "café.txt"),
        ("cp437", b"\x8e\x99\\\x9a.txt", "ÄÖ/Ü.txt"),
        ("cp850", b"\x9d\xa4.txt", "Øñ.txt"),
    ]

    def test_metadata_encoding_reads_them_and_extracts_under_the_decoded_name(self):
        for case, (encoding, stored, name) in enumerate(self.CASES):
            with self.subTest(encoding=encoding, name=name):
                # The program stores what the file system gives, so a file
                # named with the code page's bytes makes a DOS-like archive.
                folder = "in%d" % case
                self.make_files({os.path.join(os.fsencode(folder), stored.replace(b"\\", b"/")): b"dos"})
                self.assertEqual(run(["a", "../dos", "-r"], self.path(folder)).returncode, 0)
                with zoq.ZoqFile(self.path("dos.ZOQ"), metadata_encoding=encoding) as archive:
                    self.assertEqual(archive.namelist(), [name])
                    self.assertEqual(archive.getinfo(name).raw_name, stored)
                    self.assertEqual(archive.read(name), b"dos")
                    archive.extractall(self.path("out-" + folder))
                self.assertEqual(self.read_file("out-" + folder, name), b"dos")
                with zoq.ZoqFile(self.path("dos.ZOQ")) as archive:
                    self.assertEqual(archive.namelist(), [os.fsdecode(stored).replace("\\", "/")])
                os.remove(self.path("dos.ZOQ"))

    def test_metadata_encoding_writes_names_the_program_extracts_as_those_bytes(self):
        for case, (encoding, stored, name) in enumerate(self.CASES):
            with self.subTest(encoding=encoding, name=name):
                path = self.path("case%d.zoq" % case)
                with zoq.ZoqFile(path, "w", metadata_encoding=encoding) as archive:
                    archive.writestr(name, b"dos")
                out = self.path("out-" + os.path.basename(path))
                os.mkdir(out)
                self.assertEqual(run(["x", os.path.join("..", os.path.basename(path))], out).returncode, 0)
                self.assertEqual(self.files_below(os.path.basename(out)), [stored.replace(b"\\", b"/")])
        with zoq.ZoqFile(self.path("cp437.zoq"), "w", metadata_encoding="cp437") as archive:
            with self.assertRaises(UnicodeEncodeError):
                archive.writestr("Ø.txt", b"no such letter in cp437")
            archive.writestr("fine.txt", b"x")
        with self.assertRaises(LookupError):
            zoq.ZoqFile(self.path("cp437.zoq"), metadata_encoding="no-such-encoding")


class Passwords(Fixture):
    def test_a_password_beyond_ascii_is_the_programs_password(self):
        password = "pässwörd"
        self.make_files({"p.txt": sample(5000, 9)})
        self.assertEqual(run(["a", "arc", "-g" + password, "p.txt"], self.dir).returncode, 0)
        with zoq.ZoqFile(self.path("arc.ZOQ")) as archive:
            self.assertEqual(archive.read("p.txt", pwd=password), sample(5000, 9))
            self.assertEqual(archive.read("p.txt", pwd=password.encode()), sample(5000, 9))
        with zoq.ZoqFile(self.path("mod.zoq"), "w", pwd=password) as archive:
            archive.writestr("m.txt", b"garbled")
        self.assertEqual(run(["t", "mod.zoq", "-g" + password], self.dir).returncode, 0)
        self.assertEqual(run(["t", "mod.zoq", "-gpasswrd"], self.dir).returncode, 4)


if __name__ == "__main__":
    unittest.main()
