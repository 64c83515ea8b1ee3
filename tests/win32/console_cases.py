#!/usr/bin/env python3
"""The console cases of the Windows build, run under wine.

Two tables:

1. The sample suite of tests/sample_archives (README.md rows, expected/<row>.txt):
   "l", "v", "t" and "x" on each sample archive must end with the row's exit
   code, print exactly the expected bytes, and leave exactly the expected
   files. The one Windows convention that shows here: the archive name is
   upper-cased, so "bad-name.zoq" is reported as "BAD-NAME.ZOQ".

2. The command-line and command cases below, each run by both builds in two
   directories set up alike: the exit codes, the standard output (byte for
   byte) and what is left in the directory (files by name, size, CRC-32,
   modification time and write permission; archives item by item through
   CompareArchives) must be the same, and the exit code the one the row
   names. Where the Windows conventions differ, a row gives the POSIX build
   other arguments that must give the same result: '/' starts a switch only
   on Windows, and only Windows upper-cases the archive name.

3. The Windows build alone, where it must differ from the POSIX one: item
   names that Windows has no file for (devices, a trailing dot or space, the
   characters no name may hold) are skipped, where the POSIX build extracts
   them; the bytes 0x80-0x9F of a name are letters of the OEM code page and
   print as they are. Each row names the exact output, the exit code and the
   files left.

And one check of names outside ASCII, the one place where the two builds
store different bytes (run_oem_names).

Every run has a time limit and reads no terminal: its standard input is the
row's text or nothing.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

# 1997-08-01 14:05 UTC, the time of every file a case makes.
FIXED_TIME = 870444300
RUN_SECONDS = 60


class Runner:
    def __init__(self, args):
        self.posix = args.posix
        self.windows = args.windows
        self.compare = args.compare
        self.work = args.work
        self.wine_log = open(args.wine_log, "ab")

    def run(self, side, argv, cwd, stdin=b""):
        """(exit code, stdout bytes) of one run; wine's own messages go to the log."""
        command = [self.posix] + argv if side == "posix" else ["wine", self.windows] + argv
        stderr = subprocess.PIPE if side == "posix" else self.wine_log
        try:
            done = subprocess.run(command, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                                  stderr=stderr, timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            return "timeout", b""
        # Exit codes arrive modulo 256 from both sides.
        return done.returncode % 256, done.stdout


def difference(label_a, a, label_b, b):
    """Where two outputs part: the offset and a little of each around it."""
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    start = max(0, at - 60)
    return "differs at byte %d of %d/%d:\n    %s: %r\n    %s: %r" % (
        at, len(a), len(b), label_a, a[start:at + 120], label_b, b[start:at + 120])


# --- files a case starts with ---------------------------------------------

def text_lines(count, seed):
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "file", "archive", "window", "match"]
    return "".join(" ".join(rng.choice(words) for _ in range(8)) + "\n"
                   for _ in range(count)).encode()


def noise(size, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


# The tree that the add cases walk; '\' separates directories as in item names.
TREE = {
    "README": text_lines(40, 1),
    "a.txt": b"hello\n",
    "B.TXT": text_lines(300, 2),
    "data.bin": noise(3000, 3),
    "zeros.dat": bytes(40000),
    "empty.txt": b"",
    ".profile": b"dot file\n",
    "100%s.txt": b"per cent\n",
    "docs\\intro.txt": text_lines(50, 4),
    "docs\\deep\\er\\Notes.TXT": text_lines(200, 5),
    "docs\\deep\\pic.raw": bytes((i * 7) & 0xFF for i in range(20000)),
    "ReadOnly.txt": b"read only\n",
}
# Without the owner's write permission: the read-only attribute on both sides.
READ_ONLY = {"ReadOnly.txt"}


def write_file(root, name, data, mode=0o644):
    path = os.path.join(root, *name.split("\\"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    os.utime(path, (FIXED_TIME, FIXED_TIME))


def setup_tree(root, names=None):
    for name, data in TREE.items():
        if names is None or name in names:
            write_file(root, name, data, 0o444 if name in READ_ONLY else 0o644)


# Archives made once by the POSIX build and copied into the cases that read
# them, so that both builds read the same bytes.
ARCHIVES = {
    "ARC.ZOQ": ["a", "ARC", "-r"],
    "STORED.ZOQ": ["a", "STORED", "-m0", "a.txt", "B.TXT"],
    "GARBLED.ZOQ": ["a", "GARBLED", "-r", "-gSecret"],
}


# Archives of their own small trees (name -> files, arguments).
OWN_TREE_ARCHIVES = {
    # An item below a directory that a case turns into a link.
    "LINKED.ZOQ": ({"link\\evil.txt": b"evil", "ok.txt": b"ok"}, ["a", "LINKED", "-r", "-m0"]),
    # A name with terminal control bytes (no Windows file may bear it).
    "NAMES.ZOQ": ({"esc\x1b[2J\x07name.txt": b"esc", "plain.txt": b"plain"}, ["a", "NAMES", "-m0"]),
}


def damaged(archive):
    """The archive with the first data byte of its first item changed."""
    length = int.from_bytes(archive[8 + 54:8 + 56], "little")
    at = 8 + 56 + length
    return archive[:at] + bytes([archive[at] ^ 0x55]) + archive[at + 1:]


def make_archives(runner):
    made = {}
    for name, argv in ARCHIVES.items():
        root = os.path.join(runner.work, "archive-" + name)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        setup_tree(root)
        code, out = runner.run("posix", argv, root)
        if code != 0:
            raise SystemExit("cannot make %s: exit code %s\n%s" % (name, code, out.decode("latin-1")))
        with open(os.path.join(root, name), "rb") as f:
            made[name] = f.read()
    for name, (files, argv) in OWN_TREE_ARCHIVES.items():
        root = os.path.join(runner.work, "archive-" + name)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        for file, data in files.items():
            write_file(root, file, data)
        code, out = runner.run("posix", argv, root)
        if code != 0:
            raise SystemExit("cannot make %s: exit code %s\n%s" % (name, code, out.decode("latin-1")))
        with open(os.path.join(root, name), "rb") as f:
            made[name] = f.read()
    made["DAMAGED.ZOQ"] = damaged(made["STORED.ZOQ"])
    return made


# --- what a case leaves ----------------------------------------------------

def is_archive(path):
    with open(path, "rb") as f:
        return f.read(6) == b"ZOQ\xc6\xd2\xc1"


def leftovers(root):
    """Sorted lines for the directories and plain files; paths of archives."""
    lines, archives = [], {}
    for top, dirs, files in os.walk(root):
        dirs.sort()
        for d in dirs:
            lines.append("D " + os.path.relpath(os.path.join(top, d), root))
        for name in sorted(files):
            path = os.path.join(top, name)
            rel = os.path.relpath(path, root)
            if is_archive(path):
                archives[rel] = path
                continue
            st = os.stat(path)
            with open(path, "rb") as f:
                crc = zlib.crc32(f.read())
            writable = "w" if st.st_mode & 0o200 else "r"
            lines.append("F %s %d %08x %d %s" % (rel, st.st_size, crc, int(st.st_mtime), writable))
    return sorted(lines), archives


# --- table 2: both builds -------------------------------------------------

class Case:
    def __init__(self, name, args, code, posix_args=None, tree=(), archives=(), files=None,
                 stdin=b"", links=None, read_only=()):
        self.name = name
        self.args = args
        self.code = code
        self.posix_args = posix_args if posix_args is not None else args
        self.tree = tree  # None: the whole TREE; a tuple: those names of it
        self.archives = archives
        self.files = files or {}
        self.stdin = stdin
        self.links = links or {}  # symbolic links: name -> target, relative
        self.read_only = read_only  # names of `files` without write permission


ALL = None  # the whole tree
LONG255 = "n" * 255


def command_line_cases():
    """Usage and command-line errors: nothing on disk is needed or touched."""
    rows = [
        ("NoArguments", [], 0), ("Question", ["-?"], 0), ("LowerH", ["-h"], 0),
        ("HelpWithBadCommand", ["q", "arc", "-?"], 0),
        ("HelpWithBadMask", ["-h", "l", "arc", "a+b"], 0),
        ("HelpWithBadSwitch", ["-?", "-q"], 1), ("OneWord", ["l"], 1),
        ("EmptyArgument", [""], 1), ("OnlySwitches", ["-y", "-r"], 1),
        ("UnknownCommand", ["q", "arc"], 1), ("LongerCommandWord", ["XX", "arc"], 1),
        ("MaskBeforeCommand", ["q", "arc", "a+b"], 1),
        ("MaskTwoPoints", ["l", "arc", "a.b.c"], 1),
        ("MaskWithDirectory", ["l", "arc", "dir\\*.txt"], 1),
        ("MaskWithSlash", ["l", "arc", "dir/*.txt"], 1),
        ("MaskWithDrive", ["l", "arc", "c:*.*"], 1),
        ("UnknownSwitch", ["l", "arc", "-q"], 1), ("SwitchGivenTwice", ["l", "arc", "-y", "-Y"], 1),
        ("SwitchRunsIntoLetters", ["a", "arc", "-ry"], 1), ("DoubleDash", ["l", "arc", "--y"], 1),
        ("LoneDash", ["l", "arc", "-"], 1), ("NoDictionary32", ["a", "arc", "-md32"], 1),
        ("DictionaryFollowedByDigit", ["a", "arc", "-md1288"], 1),
        ("EmptyOutputDir", ["x", "arc", "-o"], 1), ("EmptyPassword", ["x", "arc", "-g"], 1),
        ("ArchiveNameTooLong", ["l", "n" * 256], 1), ("ArchiveNameAtLimit", ["q", LONG255], 1),
        ("TypedNameTooLong", ["q", "arc", "M" * 260], 1),
        ("LineOverLimit", ["q", "arc"] + ["M" * 19] * 50, 1),
        ("ArgumentWithSpacesFallsApart", ["l NOTHERE"], 5),
    ]
    cases = [Case(name, args, code) for name, args, code in rows]
    # The Windows conventions: '/' starts a switch, the archive name is
    # upper-cased (the POSIX build is given what Windows makes of the line).
    cases += [
        Case("SlashQuestion", ["/?"], 0, posix_args=["-?"]),
        Case("SlashH", ["/H"], 0, posix_args=["-H"]),
        Case("SlashUnknownSwitch", ["l", "arc", "/q"], 1, posix_args=["l", "arc", "-q"]),
        Case("SlashEndsAPlainSwitch", ["a", "ARC", "-y/r"], 0, posix_args=["a", "ARC", "-y-r"]),
        # Inside a word a '/' is part of it, as '-' is: "a/b" is a (bad) mask.
        Case("SlashInsideAWordIsPartOfIt", ["l", "arc", "a/b"], 1),
        Case("SlashGivenTwice", ["l", "arc", "/y", "-Y"], 1, posix_args=["l", "arc", "-y", "-Y"]),
        Case("MissingArchiveUpperCased", ["l", "nothere"], 5, posix_args=["l", "NOTHERE"]),
        Case("MissingWithExtension", ["v", "arc.old"], 5, posix_args=["v", "ARC.OLD"]),
        Case("MissingPerCent", ["l", "100%s%n"], 5, posix_args=["l", "100%S%N"]),
        Case("MissingInDirectory", ["x", "dir.v2\\arc"], 5, posix_args=["x", "DIR.V2\\ARC"]),
    ]
    return cases


def command_cases():
    junk = {"JUNK.ZOQ": b"not an archive at all\n"}
    cases = [
        # Add and update.
        Case("AddDefault", ["a", "ARC"], 0, tree=ALL),
        Case("AddRecursive", ["a", "ARC", "-r"], 0, tree=ALL),
        Case("AddStored", ["a", "ARC", "-r", "-m0"], 0, tree=ALL),
        Case("AddMethod1", ["a", "ARC", "-r", "-m1"], 0, tree=ALL),
        Case("AddMethod3Dict64", ["a", "ARC", "-r", "-m3", "-md64"], 0, tree=ALL),
        Case("AddDict2", ["a", "ARC", "-r", "-md2"], 0, tree=ALL),
        Case("AddSmallestDictWins", ["a", "ARC", "-md64", "-md8", "B.TXT"], 0, tree=ALL),
        Case("AddGarbled", ["a", "ARC", "-r", "-gPass"], 0, tree=ALL),
        Case("AddMasks", ["a", "ARC", "-r", "*.TXT", "readme"], 0, tree=ALL),
        Case("AddFindsNothing", ["a", "ARC", "*.NONE"], 0, tree=ALL),
        Case("AddNotAnArchive", ["a", "JUNK"], 7, tree=ALL, files=junk),
        Case("UpdateExisting", ["a", "STORED", "-r"], 0, tree=ALL, archives=["STORED.ZOQ"]),
        Case("UpdateSameFiles", ["a", "ARC", "-r"], 0, tree=ALL, archives=["ARC.ZOQ"]),
        Case("StaleTemporaryFile", ["a", "ARC", "a.txt"], 0, tree=ALL,
             files={"ARC.$$$": b"stale bytes " * 100}),
        Case("ArchiveInSubdirectory", ["a", "SUB\\ARC", "-r", "*.TXT"], 0, tree=ALL,
             files={"SUB\\keep.txt": b"keep"}),
        # Delete.
        Case("DeleteSome", ["d", "ARC", "*.TXT"], 0, archives=["ARC.ZOQ"]),
        Case("DeleteEverything", ["d", "STORED"], 0, archives=["STORED.ZOQ"]),
        Case("DeleteNothingMatches", ["d", "ARC", "*.NONE"], 0, archives=["ARC.ZOQ"]),
        Case("DeleteNotAnArchive", ["d", "JUNK"], 7, files=junk),
        # Extract and test.
        Case("ExtractWithPaths", ["x", "ARC"], 0, archives=["ARC.ZOQ"]),
        Case("ExtractNames", ["e", "ARC"], 0, archives=["ARC.ZOQ"]),
        Case("ExtractToDirectory", ["x", "ARC", "-oOUT", "*.TXT"], 0, archives=["ARC.ZOQ"],
             files={"OUT\\keep": b"k"}),
        Case("ExtractAsksAndHearsNothing", ["x", "ARC"], 0, archives=["ARC.ZOQ"],
             tree=("a.txt", "README")),
        Case("ExtractAsksYes", ["x", "ARC", "*.txt"], 0, archives=["ARC.ZOQ"],
             files={"a.txt": b"old"}, stdin=b"y\n"),
        Case("ExtractAsksNo", ["x", "ARC", "*.txt"], 0, archives=["ARC.ZOQ"],
             files={"a.txt": b"old"}, stdin=b"n\n"),
        Case("ExtractAssumeYes", ["x", "ARC", "-y"], 0, archives=["ARC.ZOQ"],
             files={"a.txt": b"old", "docs\\intro.txt": b"old"}),
        Case("ExtractGarbled", ["x", "GARBLED", "-gSecret"], 0, archives=["GARBLED.ZOQ"]),
        Case("ExtractGarbledWrongPassword", ["x", "GARBLED", "-gWrong"], 4,
             archives=["GARBLED.ZOQ"]),
        # A failed item keeps the file it was to replace, and leaves no other.
        Case("ExtractDamagedKeepsTheOldFile", ["x", "DAMAGED", "-y"], 4, archives=["DAMAGED.ZOQ"],
             files={"a.txt": b"old", "B.TXT": b"old"}),
        Case("ExtractDamagedAnsweredYesKeepsTheOldFile", ["x", "DAMAGED"], 4,
             archives=["DAMAGED.ZOQ"], files={"a.txt": b"old", "B.TXT": b"old"}, stdin=b"y\ny\n"),
        Case("ExtractDamagedWithoutOldFile", ["x", "DAMAGED"], 4, archives=["DAMAGED.ZOQ"]),
        Case("ExtractReplacesReadOnly", ["x", "STORED", "-y"], 0, archives=["STORED.ZOQ"],
             files={"a.txt": b"old"}, read_only=("a.txt",)),
        # A link in the stored path is not followed; the output directory
        # (the user's choice) may be one.
        Case("ExtractThroughALinkIsSkipped", ["x", "LINKED"], 1, archives=["LINKED.ZOQ"],
             files={"elsewhere\\keep": b"k"}, links={"link": "elsewhere"}),
        Case("ExtractIntoALinkedOutputDirectory", ["x", "LINKED", "-oOUT"], 0,
             archives=["LINKED.ZOQ"], files={"real\\keep": b"k"}, links={"OUT": "real"}),
        # Control bytes of names show as '?'.
        Case("ListControlBytes", ["l", "NAMES"], 0, archives=["NAMES.ZOQ"]),
        Case("VerboseControlBytes", ["v", "NAMES"], 0, archives=["NAMES.ZOQ"]),
        Case("TestControlBytes", ["t", "NAMES"], 0, archives=["NAMES.ZOQ"]),
        Case("TestArchive", ["t", "ARC"], 0, archives=["ARC.ZOQ"]),
        Case("TestGarbledNoPassword", ["t", "GARBLED"], 4, archives=["GARBLED.ZOQ"]),
        Case("ExtractNotAnArchive", ["x", "JUNK"], 7, files=junk),
        # List.
        Case("List", ["l", "ARC"], 0, archives=["ARC.ZOQ"]),
        Case("ListVerbose", ["v", "ARC"], 0, archives=["ARC.ZOQ"]),
        Case("ListMask", ["l", "ARC", "*.TXT", "README"], 0, archives=["ARC.ZOQ"]),
        Case("ListGarbled", ["v", "GARBLED"], 0, archives=["GARBLED.ZOQ"]),
        Case("ListNotAnArchive", ["l", "JUNK"], 7, files=junk),
        # The Windows conventions with real archives.
        Case("LowerCaseArchiveIsFound", ["l", "arc"], 0, posix_args=["l", "ARC"],
             archives=["ARC.ZOQ"]),
        Case("SlashSwitchesWhenAdding", ["a", "ARC", "/r", "/m1", "*.TXT"], 0,
             posix_args=["a", "ARC", "-r", "-m1", "*.TXT"], tree=ALL),
        Case("SlashSwitchesWhenExtracting", ["x", "arc", "/y", "/oOUT"], 0,
             posix_args=["x", "ARC", "-y", "-oOUT"], archives=["ARC.ZOQ"]),
        Case("LowerCaseNotAnArchive", ["t", "junk"], 7, posix_args=["t", "JUNK"], files=junk),
        # Names that are DOS devices on Windows are no files there: the walk
        # passes them over, where the POSIX build adds them.
        Case("DeviceNamesAreNotFiles", ["a", "ARC", "-m0"], 0,
             posix_args=["a", "ARC", "-m0", "a.txt", "B.TXT"], tree=("a.txt", "B.TXT"),
             files={"aux.c": b"aux", "NUL": b"nul", "com1.txt": b"com", "Con .log": b"con"}),
    ]
    return cases


def prepare(root, case, archives):
    os.makedirs(root)
    if case.tree is ALL:
        setup_tree(root)
    elif case.tree:
        setup_tree(root, set(case.tree))
    for name in case.archives:
        write_file(root, name, archives[name])
    for name, data in case.files.items():
        write_file(root, name, data, 0o444 if name in case.read_only else 0o644)
    for name, target in case.links.items():
        os.symlink(target, os.path.join(root, name))


def run_case(runner, case, archives):
    base = os.path.join(runner.work, "case-" + case.name)
    roots = {side: os.path.join(base, side) for side in ("posix", "windows")}
    shutil.rmtree(base, ignore_errors=True)
    results = {}
    for side, root in roots.items():
        prepare(root, case, archives)
        argv = case.posix_args if side == "posix" else case.args
        results[side] = runner.run(side, argv, root, case.stdin)
    problems = []
    (pcode, pout), (wcode, wout) = results["posix"], results["windows"]
    if pcode != case.code or wcode != case.code:
        problems.append("exit codes: posix %s, windows %s, wanted %s" % (pcode, wcode, case.code))
    if pout != wout:
        problems.append("standard output " + difference("posix", pout, "windows", wout))
    plines, parchives = leftovers(roots["posix"])
    wlines, warchives = leftovers(roots["windows"])
    if plines != wlines:
        only_p = sorted(set(plines) - set(wlines))
        only_w = sorted(set(wlines) - set(plines))
        problems.append("files differ: posix only %s, windows only %s" % (only_p, only_w))
    if sorted(parchives) != sorted(warchives):
        problems.append("archives differ: posix %s, windows %s" % (sorted(parchives), sorted(warchives)))
    for rel in sorted(set(parchives) & set(warchives)):
        done = subprocess.run([runner.compare, parchives[rel], warchives[rel]],
                              stdout=subprocess.PIPE, timeout=RUN_SECONDS)
        if done.returncode != 0:
            problems.append("archive %s: %s" % (rel, done.stdout.decode("latin-1")))
    return problems


# --- table 3: the Windows build alone --------------------------------------

FIXED_FILETIME = (FIXED_TIME + 11644473600) * 10_000_000


def stored_archive(items):
    """An archive of stored items ({name bytes: data bytes}, in order), each
    with the fixed time and the archive attribute."""
    out = bytearray(b"ZOQ\xc6\xd2\xc1\x00\x00")
    for name, data in items.items():
        rest = (struct.pack("<HHBHHI", 0, 56 + len(name), 0, 0, 3, 0x20) +
                struct.pack("<QQQ", FIXED_FILETIME, FIXED_FILETIME, FIXED_FILETIME) +
                struct.pack("<IBIIH", zlib.crc32(data), 2, len(data), len(data), len(name)) + name)
        out += struct.pack("<I", zlib.crc32(rest)) + rest + data
    return bytes(out)


def report_line(text):
    text += b"  "
    return text + b" " * ((75 - len(text) % 75) % 75)


def item_line(text, size):
    """The line of a small stored item that x or t handled."""
    progress = b"100%\b\b\b\b" if size else b""
    return report_line(text) + b"\b" * 22 + b"%10d %10d " % (size, size) + progress + b"  Ok\n"


def totals(count, original, packed):
    ratio = 100 if original == packed else packed * 100 // original
    return (b"-" * 79 + b"\n" + report_line(b"  %d file(s)" % count) + b"\b" * 22 +
            b"%10d %10d %3d%%\n" % (original, packed, ratio))


# Names that are no file of their own on Windows, one of each kind, in a
# directory level too, and a plain one after them.
UNNAMEABLE = {
    b"CON": b"1", b"aux.c": b"2", b"Com1.txt": b"3", b"lpt\xfd.txt": b"4", b"CONIN$": b"5",
    b"nul .log": b"6", b"nul\\in.txt": b"7", b"dot.": b"8", b"space ": b"9", b"dir.\\in.txt": b"10",
    b"a<b>.txt": b"11", b"ok.txt": b"12",
}
UNNAMEABLE_REASONS = {
    b"CON": b"names a device", b"aux.c": b"names a device", b"Com1.txt": b"names a device",
    b"lpt\xfd.txt": b"names a device", b"CONIN$": b"names a device", b"nul .log": b"names a device",
    b"nul\\in.txt": b"names a device", b"dot.": b"ends in a dot or a space",
    b"space ": b"ends in a dot or a space", b"dir.\\in.txt": b"ends in a dot or a space",
    b"a<b>.txt": b"holds a character no file name may hold",
}
# 0x82 is a letter in code page 437; the UTF-8 of a C1 control is still one.
OEM_LETTERS = {b"caf\x82.txt": b"cafe", b"\xc2\x9b" + b"31m.txt": b"csi"}


def windows_cases():
    """(name, archive items, arguments, stdin, output after the archive line,
    exit code, the files left beside the archive)."""
    skipped = b"".join(b"Skipping " + name + b": " + reason + b"\n"
                       for name, reason in UNNAMEABLE_REASONS.items())
    # 240 letters below the work directory: more than MAX_PATH in full.
    deep = b"d\\" + b"n" * 240
    return [
        ("SkipsNamesWindowsHasNoFileFor", UNNAMEABLE, ["x", "ARC"], b"",
         skipped + item_line(b"Extracting ok.txt", 2) + totals(1, 2, 2), 1, ["ok.txt"]),
        ("SkipsNamesBeyondMaxPath", {deep: b"deep", b"ok.txt": b"ok"}, ["x", "ARC"], b"",
         b"Skipping " + deep + b": name too long\n" + item_line(b"Extracting ok.txt", 2) + totals(1, 2, 2), 1,
         ["ok.txt"]),
        ("ShowsOemLettersAsTheyAre", OEM_LETTERS, ["t", "ARC"], b"",
         item_line(b"Testing caf\x82.txt", 4) + item_line(b"Testing ?31m.txt", 3) + totals(2, 7, 7), 0, []),
    ]


def run_windows_case(runner, case):
    name, items, argv, stdin, wanted, code, files = case
    root = os.path.join(runner.work, "windows-" + name)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    with open(os.path.join(root, "ARC.ZOQ"), "wb") as f:
        f.write(stored_archive(items))
    got_code, out = runner.run("windows", argv, root, stdin)
    problems = []
    if got_code != code:
        problems.append("exit code %s, wanted %s" % (got_code, code))
    wanted = (b"\nZOQ32 Version 0.03 Beta  Copyright (c) the ZOQ32 developers  1-Aug-1997\n"
              b"Processing archive: ARC.ZOQ\n" + wanted)
    if out != wanted:
        problems.append("output " + difference("got", out, "wanted", wanted))
    left = sorted(n for n in os.listdir(root) if n != "ARC.ZOQ")
    if left != sorted(files):
        problems.append("left %r, wanted %r" % (left, sorted(files)))
    return problems


# --- names outside ASCII --------------------------------------------------

def item_names(path):
    with open(path, "rb") as f:
        data = f.read()
    names, at = [], 8
    while at + 56 <= len(data):
        header_size = int.from_bytes(data[at + 6:at + 8], "little")
        packed = int.from_bytes(data[at + 46:at + 50], "little")
        length = int.from_bytes(data[at + 54:at + 56], "little")
        names.append(data[at + 56:at + 56 + length])
        at += header_size + packed
    return names


def run_oem_names(runner):
    """The one place where the builds store different bytes: a name outside
    ASCII is kept in the OEM code page on Windows (437 under wine with
    LANG=C.UTF-8: 'e' with an acute accent is 0x82) and as the file system's
    bytes (UTF-8) on POSIX. The typed mask goes through the same conversion
    as the names the scan finds, so it still selects the file, and the
    Windows build gives the file its own name back when extracting."""
    base = os.path.join(runner.work, "oem-names")
    shutil.rmtree(base, ignore_errors=True)
    typed = "caf\u00e9.txt"
    stored = {"windows": b"caf\x82.txt", "posix": typed.encode("utf-8")}
    problems = []
    for side in ("posix", "windows"):
        root = os.path.join(base, side)
        os.makedirs(root)
        write_file(root, typed, b"accent")
        write_file(root, "other.txt", b"plain")
        code, out = runner.run(side, ["a", "ARC", "-m0", typed], root)
        archive = os.path.join(root, "ARC.ZOQ")
        names = item_names(archive) if code == 0 and os.path.exists(archive) else None
        if names != [stored[side]]:
            problems.append("%s: exit code %s, items %r, wanted [%r]" % (side, code, names, stored[side]))
            continue
        again = os.path.join(base, side + "-x")
        os.makedirs(again)
        shutil.copyfile(os.path.join(root, "ARC.ZOQ"), os.path.join(again, "ARC.ZOQ"))
        code, out = runner.run(side, ["x", "ARC"], again)
        if code != 0 or sorted(os.listdir(again)) != sorted(["ARC.ZOQ", typed]):
            problems.append("%s: x gave exit code %s and %r" % (side, code, os.listdir(again)))
    return problems


# --- table 1: the sample suite --------------------------------------------

SAMPLE_COMMANDS = ["l", "v", "t", "x"]


def sample_rows(suite):
    rows = []
    with open(os.path.join(suite, "README.md"), encoding="utf-8") as f:
        for line in f:
            if not line.startswith("| `"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 8:
                continue
            unquote = lambda c: c[1:-1] if len(c) >= 2 and c[0] == c[-1] == "`" else ""
            rows.append((unquote(cells[0]), unquote(cells[1]), unquote(cells[2]).split(),
                         [int(c) for c in cells[3:7]]))
    return rows


def expected_sections(path):
    with open(path, "rb") as f:
        data = f.read()
    sections, p = {}, 0
    while p < len(data):
        eol = data.index(b"\n", p)
        name, length = data[p + 1:eol].split()
        length = int(length)
        sections[name.decode()] = data[eol + 1:eol + 1 + length]
        p = eol + 1 + length + (0 if name == b"tree" else 1)
    return sections


def sample_tree(root, skip):
    lines = []
    for top, dirs, files in os.walk(root):
        for d in dirs:
            lines.append("D %s\n" % os.path.relpath(os.path.join(top, d), root))
        for name in files:
            path = os.path.join(top, name)
            rel = os.path.relpath(path, root)
            if rel == skip:
                continue
            with open(path, "rb") as f:
                data = f.read()
            lines.append("F %s %d %08x %d\n" % (rel, len(data), zlib.crc32(data),
                                                int(os.stat(path).st_mtime)))
    return "".join(sorted(lines)).encode()


def run_sample(runner, suite, row):
    name, sample, switches, codes = row
    expected = expected_sections(os.path.join(suite, "expected", name + ".txt"))
    base = os.path.join(runner.work, "sample-" + name)
    shutil.rmtree(base, ignore_errors=True)
    work = os.path.join(base, "up", "work")
    os.makedirs(work)
    archive = sample + ".zoq"
    shutil.copyfile(os.path.join(suite, "samples", archive), os.path.join(work, archive))
    # What Windows makes of the typed name: every word is upper-cased.
    shown = archive.upper().encode()
    problems = []
    for command, code in zip(SAMPLE_COMMANDS, codes):
        got_code, out = runner.run("windows", [command, archive] + switches, work)
        wanted = expected[command].replace(archive.encode(), shown)
        if got_code != code:
            problems.append("%s: exit code %s, wanted %s" % (command, got_code, code))
        if out != wanted:
            problems.append("%s: output %s" % (command, difference("got", out, "wanted", wanted)))
    tree = sample_tree(work, archive)
    if tree != expected["tree"]:
        problems.append("x left %r, wanted %r" % (tree, expected["tree"]))
    if sorted(os.listdir(base)) != ["up"] or sorted(os.listdir(os.path.join(base, "up"))) != ["work"]:
        problems.append("something was written outside the extraction directory")
    with open(os.path.join(work, archive), "rb") as a, \
            open(os.path.join(suite, "samples", archive), "rb") as b:
        if a.read() != b.read():
            problems.append("a read-only command changed the archive")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--posix", required=True, help="the POSIX build's zoq32")
    parser.add_argument("--windows", required=True, help="ZOQ32.EXE")
    parser.add_argument("--compare", required=True, help="the CompareArchives tool")
    parser.add_argument("--samples", required=True, help="tests/sample_archives")
    parser.add_argument("--work", required=True, help="a scratch directory")
    parser.add_argument("--wine-log", required=True, help="where wine's stderr goes")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    for name in ("posix", "windows", "compare", "samples", "work", "wine_log"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    os.umask(0o022)
    os.makedirs(args.work, exist_ok=True)
    runner = Runner(args)
    archives = make_archives(runner)

    jobs = []
    for row in sample_rows(args.samples):
        jobs.append(("sample " + row[0], run_sample, (runner, args.samples, row)))
    jobs.append(("names outside ASCII", run_oem_names, (runner,)))
    for case in command_line_cases() + command_cases():
        jobs.append(("case " + case.name, run_case, (runner, case, archives)))
    for case in windows_cases():
        jobs.append(("Windows case " + case[0], run_windows_case, (runner, case)))

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [(label, pool.submit(fn, *fn_args)) for label, fn, fn_args in jobs]
        for label, future in futures:
            try:
                problems = future.result()
            except Exception as error:  # a case that cannot even be checked fails
                problems = ["%s: %s" % (type(error).__name__, error)]
            if problems:
                failures += 1
                print("FAIL: %s" % label)
                for p in problems:
                    print("  " + p)
    counts = "%d cases, %d failed" % (len(jobs), failures)
    print(("ok: console cases: " if failures == 0 else "FAIL: console cases: ") + counts)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
