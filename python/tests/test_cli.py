"""python3 -m zoq through a real subprocess: its exact output, its errors and
its exit codes, against archives of the program and back."""

import json
import os
import unittest
import zlib

import zoq
from support import Fixture, forged_archive, run, run_module, sample

# 2023-11-14 22:13:20 UTC; the runs that store times do so with TZ=UTC, so
# the stored local time is this one.
WHEN = 1700000000
PROG = b"python3 -m zoq"
DAMAGED_MIDDLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tests",
                              "sample_archives", "samples", "damaged-middle.zoq")


class CommandLine(Fixture):
    def setUp(self):
        super().setUp()
        self.files = {"src/a.txt": b"hello\n", "src/sub/b.tar.gz": sample(3000, 1), "src/c": b""}
        self.make_files(self.files)
        for name in self.files:
            os.utime(self.path(name), (WHEN, WHEN))

    def check(self, result, stdout, stderr=b"", code=0):
        self.assertEqual((result.stdout, result.stderr, result.returncode), (stdout, stderr, code))

    def create(self, *args):
        result = run_module(["-c", "arc.ZOQ", "src"] + list(args), self.dir, TZ="UTC")
        self.check(result, b"")

    def damaged_archive(self):
        """Three items whose first and last hold damaged data."""
        with zoq.ZoqFile(self.path("d.zoq"), "w") as archive:
            for seed, name in enumerate(["x.txt", "y.txt", "z.txt"]):
                archive.writestr(name, sample(20000, seed))
            infos = archive.infolist()
        self.damage_data("d.zoq", infos[0])
        self.damage_data("d.zoq", infos[2])

    def test_list_prints_the_table_of_zipfile(self):
        self.create()
        self.check(run_module(["-l", "arc.ZOQ"], self.dir),
                   b"File Name                                             Modified             Size\n"
                   b"src/a.txt                                      2023-11-14 22:13:20            6\n"
                   b"src/c                                          2023-11-14 22:13:20            0\n"
                   b"src/sub/b.tar.gz                               2023-11-14 22:13:20         3000\n")

    def test_list_shows_control_characters_and_bytes_that_are_no_utf8_as_question_marks(self):
        with zoq.ZoqFile(self.path("odd.zoq"), "w") as archive:
            for name in ("clear\x1b[2J.txt", "bell\x07\x9b.txt", "right\u202eto left", b"raw\xff.txt"):
                archive.writestr(name, b"", mtime=WHEN)
        lines = run_module(["-l", "odd.zoq"], self.dir).stdout.splitlines()[1:]
        self.assertEqual([line[:46].rstrip() for line in lines],
                         [b"clear?[2J.txt", b"bell??.txt", b"right?to left", b"raw?.txt"])

    def test_list_json_gives_every_header_field_of_every_item(self):
        self.create()
        raw = self.read_file("arc.ZOQ")
        lines = run_module(["-l", "arc.ZOQ", "--json"], self.dir).stdout.splitlines()
        items = [json.loads(line) for line in lines]
        self.assertEqual([item["filename"] for item in items], ["src/a.txt", "src/c", "src/sub/b.tar.gz"])
        first = items[0]
        header = raw[8:8 + 56 + 9]
        self.assertEqual(first, {
            "filename": "src/a.txt", "raw_name": b"src\\a.txt".hex(), "header_crc": zlib.crc32(header[4:]),
            "flags": 0, "header_size": 65, "method": 0, "dict_kb": 0, "format_version": 3, "attributes": 0x20,
            "creation_filetime": first["creation_filetime"],
            "last_access_filetime": first["last_access_filetime"],
            "last_write_filetime": (WHEN + 11_644_473_600) * 10_000_000, "crc": zlib.crc32(b"hello\n"),
            "host_os": 2, "packed_size": 6, "original_size": 6, "name_length": 9, "garbled": False,
            "creation_time": first["creation_time"], "last_access_time": first["last_access_time"],
            "last_write_time": WHEN, "date_time": [2023, 11, 14, 22, 13, 20], "offset": 8})
        self.assertEqual(items[2]["offset"], 8 + 65 + 6 + 56 + 5)
        self.assertEqual(items[2]["method"], 2)

    def test_test_says_done_or_names_the_damaged_items_and_fails(self):
        self.create()
        self.damaged_archive()
        with zoq.ZoqFile(self.path("dup.zoq"), "w") as archive:
            archive.writestr("dup.txt", sample(20000, 7))
            archive.writestr("dup.txt", sample(20000, 8))
            first = archive.infolist()[0]
        self.damage_data("dup.zoq", first)
        corrupted = b"The following enclosed file is corrupted: '%s'\n"
        cases = [
            (["-t", "dup.zoq", "--all"], corrupted % b"dup.txt" + b"Done testing\n", 1),
            (["-t", "arc.ZOQ"], b"Done testing\n", 0),
            (["-t", "d.zoq"], corrupted % b"x.txt" + b"Done testing\n", 1),
            (["-t", "d.zoq", "--all"], corrupted % b"x.txt" + corrupted % b"z.txt" + b"Done testing\n", 1),
        ]
        for args, stdout, code in cases:
            with self.subTest(args=args):
                self.check(run_module(args, self.dir), stdout, b"", code)

    def test_test_all_and_extract_salvage_go_on_past_a_damaged_header(self):
        with zoq.ZoqFile(DAMAGED_MIDDLE, salvage=True) as archive:
            [damage] = archive.damage
        stretch = b"A damaged item header at offset %d: %d bytes passed over\n" % damage
        self.check(run_module(["-t", DAMAGED_MIDDLE, "--all"], self.dir),
                   stretch + b"The following enclosed file is corrupted: 'three.txt'\nDone testing\n", b"", 1)
        result = run_module(["-t", DAMAGED_MIDDLE], self.dir)
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertTrue(result.stderr.endswith(b": Bad archive file header\n"), result.stderr)
        self.check(run_module(["-e", DAMAGED_MIDDLE, "out", "--salvage"], self.dir), b"",
                   stretch + b"CRC error: three.txt\n", 1)
        for name, size in (("five.txt", 2000), ("one.txt", 3000), ("two.txt", 2500)):
            self.assertEqual(len(self.read_file("out", name)), size)

    def test_threads_code_the_same_archive(self):
        self.files["src/big.txt"] = sample(400000, 5)
        self.make_files(self.files)
        for threads in ("1", "3"):
            self.check(run_module(["-c", "t%s.ZOQ" % threads, "src", "--threads", threads], self.dir), b"")
        self.assertEqual(self.read_file("t1.ZOQ"), self.read_file("t3.ZOQ"))
        result = run_module(["-c", "t0.ZOQ", "src", "--threads", "1000"], self.dir)
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertFalse(os.path.exists(self.path("t0.ZOQ")))

    def test_passwords_garble_what_is_created_and_open_what_is_read(self):
        self.create("--password", "sésame")
        result = run(["t", "arc.ZOQ", "-gsésame"], self.dir)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.check(run_module(["-t", "arc.ZOQ", "--password", "sésame"], self.dir), b"Done testing\n")
        self.check(run_module(["-p", "arc.ZOQ", "src/a.txt", "--password", "sésame"], self.dir), b"hello\n")
        self.assertEqual(run_module(["-t", "arc.ZOQ", "--password", "wrong"], self.dir).returncode, 1)

    def test_extract_writes_every_item_below_the_directory(self):
        self.create()
        self.check(run_module(["-e", "arc.ZOQ", "out"], self.dir), b"")
        for name, data in self.files.items():
            self.assertEqual(self.read_file("out", name), data)

    def test_extract_skips_names_that_would_leave_the_directory_and_fails(self):
        self.write_file(forged_archive([(b"../up.txt", b"bad"), (b"ok\\fine.txt", b"good")]), "evil.zoq")
        self.check(run_module(["-e", "evil.zoq", "out"], self.dir), b"",
                   b"Skipping ../up.txt: not a safe relative path\n", 1)
        self.assertEqual(self.files_below("out"), [b"ok/fine.txt"])
        self.assertFalse(os.path.exists(self.path("up.txt")))

    def test_extract_stops_at_a_damaged_item_unless_it_salvages(self):
        self.damaged_archive()
        result = run_module(["-e", "d.zoq", "stop"], self.dir)
        self.assertEqual((result.stdout, result.returncode), (b"", 1))
        self.assertTrue(result.stderr.startswith(PROG + b": error: "), result.stderr)
        self.assertFalse(os.path.exists(self.path("stop", "y.txt")))
        self.check(run_module(["-e", "d.zoq", "out", "--salvage"], self.dir), b"",
                   b"CRC error: x.txt\nCRC error: z.txt\n", 1)
        self.assertEqual(self.read_file("out", "y.txt"), sample(20000, 1))

    def test_create_takes_files_and_directories_with_any_name(self):
        self.make_files({"several.dots.in.a.name.txt": b"dots", "src/deeper/.hidden": b"h", "src/no_dot": b"n"})
        result = run_module(["-c", "src/new.ZOQ", "src", "several.dots.in.a.name.txt", "./src/deeper/"], self.dir)
        self.check(result, b"")
        with zoq.ZoqFile(self.path("src", "new.ZOQ")) as archive:
            self.assertEqual(archive.namelist(), [
                "src/a.txt", "src/c", "src/deeper/.hidden", "src/no_dot", "src/sub/b.tar.gz",
                "several.dots.in.a.name.txt", "deeper/.hidden"])
        # The program reads it back: every item tests and extracts.
        self.assertEqual(run(["t", "src/new.ZOQ"], self.dir).returncode, 0)
        os.mkdir(self.path("x"))
        self.assertEqual(run(["x", "../src/new.ZOQ"], self.path("x")).returncode, 0)
        self.assertEqual(self.read_file("x", "several.dots.in.a.name.txt"), b"dots")
        self.assertEqual(self.read_file("x", "src", "sub", "b.tar.gz"), self.files["src/sub/b.tar.gz"])

    def test_create_skips_what_is_no_file_or_directory_and_fails(self):
        os.symlink("a.txt", self.path("src", "link"))
        self.make_files({"src/back\\slash.txt": b"would extract as back/slash.txt"})
        self.check(run_module(["-c", "arc.ZOQ", "src", "missing"], self.dir), b"",
                   b"Skipping src/back\\slash.txt: a '\\' in a file name would read as a directory separator\n"
                   b"Skipping src/link: not a regular file or directory\n"
                   b"Skipping missing: No such file or directory\n", 1)
        with zoq.ZoqFile(self.path("arc.ZOQ")) as archive:
            self.assertEqual(archive.namelist(), ["src/a.txt", "src/c", "src/sub/b.tar.gz"])

    def test_print_writes_one_item_to_standard_output(self):
        self.create()
        self.check(run_module(["-p", "arc.ZOQ", "src/sub/b.tar.gz"], self.dir), self.files["src/sub/b.tar.gz"])
        self.check(run_module(["-p", "arc.ZOQ", "src/none"], self.dir), b"",
                   PROG + b": error: There is no item named 'src/none' in the archive\n", 1)
        # A damaged item: what decoded before the damage, then the error.
        self.damaged_archive()
        result = run_module(["-p", "d.zoq", "z.txt"], self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(sample(20000, 2).startswith(result.stdout))
        self.assertLess(len(result.stdout), 20000)
        self.assertEqual(result.stderr, PROG + b": error: z.txt: CRC error\n")

    def test_print_into_a_closed_pipe_ends_quietly(self):
        self.create()
        read_end, write_end = os.pipe()
        os.close(read_end)  # the reader is gone before the first byte
        try:
            result = run_module(["-p", "arc.ZOQ", "src/sub/b.tar.gz"], self.dir, stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual((result.stderr, result.returncode), (b"", 1))

    def test_metadata_encoding_names_the_code_page_of_the_names(self):
        with zoq.ZoqFile(self.path("dos.zoq"), "w", metadata_encoding="cp437") as archive:
            archive.writestr("café.txt", b"dos", mtime=WHEN)
        listing = run_module(["-l", "dos.zoq", "--metadata-encoding", "cp437"], self.dir).stdout
        self.assertTrue(listing.splitlines()[1].startswith("café.txt ".encode()), listing)
        self.check(run_module(["-p", "dos.zoq", "café.txt", "--metadata-encoding", "cp437"], self.dir), b"dos")
        self.check(run_module(["-e", "dos.zoq", "out", "--metadata-encoding", "cp437"], self.dir), b"")
        self.assertEqual(self.files_below("out"), ["café.txt".encode()])

    def test_errors_go_to_standard_error_with_exit_code_1(self):
        self.write_file(b"just text", "text.zoq")
        cases = [
            (["-l", "none.ZOQ"], b": error: none.ZOQ: not found\n"),
            (["-t", "text.zoq"], b": error: text.zoq: not a .ZOQ archive\n"),
            (["-l", "text.zoq", "--metadata-encoding", "nonesuch"], b": error: unknown encoding: nonesuch\n"),
            (["-l", "text.zoq", "--all"], b": error: --all goes with -t\n"),
            (["-t", "text.zoq", "--json"], b": error: --json goes with -l\n"),
            (["-l", "text.zoq", "--salvage"], b": error: --salvage goes with -e\n"),
            (["-l", "text.zoq", "--threads", "2"], b": error: --threads goes with -c\n"),
            (["-l", "text.zoq", "--threads", "two"], b": error: argument --threads: invalid int value: 'two'\n"),
            (["-c", "only.zoq"], b": error: -c needs an archive name and at least one file or directory\n"),
            ([], b": error: one of the arguments -l/--list -e/--extract -c/--create -t/--test -p/--print "
                 b"--version is required\n"),
        ]
        for args, ending in cases:
            with self.subTest(args=args):
                result = run_module(args, self.dir)
                self.assertEqual((result.stdout, result.returncode), (b"", 1))
                self.assertTrue(result.stderr.endswith(PROG + ending), result.stderr)
        self.assertFalse(os.path.exists(self.path("only.zoq")))

    def test_version_names_the_module_and_the_library(self):
        text = "zoq %s (libzoq %s)\n" % (zoq.__version__, zoq.library_version())
        self.check(run_module(["--version"], self.dir), text.encode())


if __name__ == "__main__":
    unittest.main()
