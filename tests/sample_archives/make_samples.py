#!/usr/bin/env python3
"""Rebuilds the sample archives of tests/sample_archives from the real binary.

    tests/sample_archives/make_samples.py --zoq32 build/zoq32            # samples/
    tests/sample_archives/make_samples.py --zoq32 build/zoq32 --expect   # expected/ too

Good samples are made by "zoq32 a" over files this script writes; their three
times are then set to one fixed value (the header CRC recomputed) so that the
samples do not depend on the day they were made. Bad samples are good ones
with bytes patched: some keep the header CRC as it was (damage the reader must
notice), some get it recomputed (damage only a later check can notice).

--expect runs every row of README.md through the binary and writes what it
printed, and the tree that "x" left, to expected/<row>.txt. Those files are
the reference of test_program (SampleArchivesTest.cpp): review their diff before committing them.

Only Python's standard library is used.
"""

import argparse
import binascii
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "samples")
EXPECTED = os.path.join(HERE, "expected")

HEADER = 56
# 1997-08-01 14:05:00 as a FILETIME (100 ns units since 1601-01-01).
FIXED_TIME = (870444300 + 11644473600) * 10_000_000
DICT_SIZES = [2, 4, 8, 16, 64, 128, 256, 512, 1024]


# ---------------------------------------------------------------- contents

def text_bytes(seed, size):
    """Text-like bytes: words of a small vocabulary, as in documents."""
    rng = random.Random(seed)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 8)))
             for _ in range(120)]
    out = []
    n = 0
    while n < size:
        w = rng.choice(words) + (".\n" if rng.random() < 0.08 else " ")
        out.append(w)
        n += len(w)
    return "".join(out).encode()[:size]


def far_repeats(seed, size):
    """A 3000-byte block repeated with small changes: matches 3000 bytes back,
    beyond a 2 KB dictionary but inside every larger one."""
    rng = random.Random(seed)
    block = bytearray(text_bytes(seed, 3000))
    out = bytearray()
    while len(out) < size:
        for _ in range(20):
            block[rng.randrange(len(block))] = rng.randrange(32, 127)
        out += block
    return bytes(out[:size])


def ramp_samples(size):
    """16-bit little-endian samples of a slow wave: what the delta filter is for."""
    out = bytearray()
    v = 0
    i = 0
    while len(out) < size:
        v = (v + 37 + (i // 50) % 7) & 0xFFFF
        out += struct.pack("<H", v)
        i += 1
    return bytes(out[:size])


def noise(seed, size):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


# ---------------------------------------------------------------- archives

def run_zoq(zoq32, args, cwd, stdin=b""):
    env = dict(os.environ, TZ="UTC")
    p = subprocess.run([zoq32] + args, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=env, timeout=120)
    return p.returncode, p.stdout


def items(image):
    """(offset, header bytes, name bytes, data offset, packed size) per item."""
    out = []
    p = 8
    while p + HEADER <= len(image):
        h = image[p:p + HEADER]
        name_len = struct.unpack_from("<H", h, 54)[0]
        packed = struct.unpack_from("<I", h, 46)[0]
        name = image[p + HEADER:p + HEADER + name_len]
        out.append((p, h, name, p + HEADER + name_len, packed))
        p += HEADER + name_len + packed
    return out


def header_crc(header, name):
    return binascii.crc32(bytes(header[4:HEADER]) + bytes(name)) & 0xFFFFFFFF


def reseal(image, offset):
    """Recomputes the header CRC of the item at `offset`."""
    image = bytearray(image)
    name_len = struct.unpack_from("<H", image, offset + 54)[0]
    name = image[offset + HEADER:offset + HEADER + name_len]
    struct.pack_into("<I", image, offset, header_crc(image[offset:offset + HEADER], name))
    return bytes(image)


def set_field(image, offset, field_offset, fmt, value, seal=True):
    image = bytearray(image)
    struct.pack_into(fmt, image, offset + field_offset, value)
    return reseal(image, offset) if seal else bytes(image)


def fix_times(image):
    for (p, _, _, _, _) in items(image):
        for field in (17, 25, 33):
            image = set_field(image, p, field, "<Q", FIXED_TIME, seal=False)
        image = reseal(image, p)
    return image


def rename_item(image, index, new_name):
    """The item with another name (NameLength and HeaderSize follow it)."""
    p, h, name, data, packed = items(image)[index]
    h = bytearray(h)
    struct.pack_into("<H", h, 54, len(new_name))
    struct.pack_into("<H", h, 6, HEADER + len(new_name))
    struct.pack_into("<I", h, 0, header_crc(h, new_name))
    return image[:p] + bytes(h) + new_name + image[data:]


def make_archive(zoq32, files, switches):
    """Runs "a" in a fresh directory over `files` ({relative name: bytes})."""
    with tempfile.TemporaryDirectory() as d:
        for name, content in files.items():
            path = os.path.join(d, *name.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        names = [n for n in files if "\\" not in n]
        recurse = ["-r"] if any("\\" in n for n in files) else []
        code, out = run_zoq(zoq32, ["a", "S"] + switches + recurse + (names if not recurse else []), d)
        if code != 0:
            sys.exit("zoq32 a failed (%d):\n%s" % (code, out.decode(errors="replace")))
        with open(os.path.join(d, "S.ZOQ"), "rb") as f:
            return fix_times(f.read())


def method_of(image, index):
    return items(image)[index][1][8]


def build_samples(zoq32):
    s = {}
    s["empty"] = b"ZOQ\xc6\xd2\xc1\x00\x00"
    s["m0"] = make_archive(zoq32, {"a.txt": b"hello\n", "docs\\intro.txt": text_bytes(1, 700)}, ["-m0"])
    s["m1"] = make_archive(zoq32, {"text.txt": text_bytes(2, 4000)}, ["-m1"])
    for kb in DICT_SIZES:
        s["m2-d%d" % kb] = make_archive(zoq32, {"far.txt": far_repeats(3, 9000)}, ["-m2", "-md%d" % kb])
    s["m3"] = make_archive(zoq32, {"wave.raw": ramp_samples(8000)}, ["-m3"])
    s["m3-d64"] = make_archive(zoq32, {"wave.raw": ramp_samples(6000), "text.txt": text_bytes(4, 3000)},
                               ["-m3", "-md64"])
    # A file no method shrinks is stored after the chain 2, 1, 0.
    s["fallback"] = make_archive(zoq32, {"noise.bin": noise(5, 3000), "small.txt": b"abc"}, [])
    s["garbled"] = make_archive(zoq32, {"secret.txt": text_bytes(6, 2500), "plain.bin": noise(7, 40)},
                                ["-gSecret"])
    s["garbled-m0"] = make_archive(zoq32, {"secret.txt": b"stored but garbled\n"}, ["-m0", "-gSecret"])
    s["empty-items"] = make_archive(zoq32, {"empty.txt": b"", "zero.dat": b"", "one.txt": b"1"}, [])
    s["dirs"] = make_archive(zoq32, {"top.txt": b"top\n", "a\\b\\c\\deep.txt": text_bytes(8, 1200),
                                     "a\\side.txt": b"side\n"}, [])
    # The same name twice: both are listed; "x" asks before the second.
    twice = make_archive(zoq32, {"dup1.txt": b"first\n", "dup2.txt": b"second\n"}, ["-m0"])
    twice = rename_item(twice, 1, b"dup1.txt")
    s["same-name"] = twice

    # ---- bad ones, from the good ones above
    base = s["m0"]  # a.txt (6 bytes) then docs\intro.txt
    first = items(base)[0]
    p, _, name, data, packed = first
    s["cut-in-signature"] = base[:5]
    s["cut-in-header"] = base[:p + 30]
    s["cut-before-name"] = base[:p + HEADER]
    s["cut-in-name"] = base[:p + HEADER + 2]
    s["cut-before-data"] = base[:data]
    s["cut-in-data"] = base[:data + 3]
    s["cut-after-item"] = base[:data + packed]
    second = items(base)[1]
    s["cut-in-second-header"] = base[:second[0] + 20]
    s["cut-in-second-data"] = base[:second[3] + 100]
    s["cut-m2-data"] = s["m2-d1024"][:len(s["m2-d1024"]) - 40]

    img = bytearray(base)
    img[second[0]] ^= 0x55  # HeaderCrc itself
    s["bad-header-crc"] = bytes(img)
    img = bytearray(base)
    img[second[0] + HEADER + 1] ^= 0x20  # a name byte, CRC kept
    s["bad-name"] = bytes(img)
    img = bytearray(base)
    img[second[0] + 13] ^= 0x01  # Attributes, CRC kept
    s["bad-header-field"] = bytes(img)

    def damage_data(image, index, at):
        img = bytearray(image)
        q, _, _, d, n = items(image)[index]
        img[d + min(at, n - 1)] ^= 0x5A
        return bytes(img)

    s["bad-data-m0"] = damage_data(base, 1, 300)
    s["bad-data-m1"] = damage_data(s["m1"], 0, 500)
    s["bad-data-m2"] = damage_data(s["m2-d1024"], 0, 200)
    s["bad-data-m3"] = damage_data(s["m3"], 0, 20)
    s["bad-data-garbled"] = damage_data(s["garbled"], 0, 100)

    s["unknown-method"] = set_field(base, second[0], 8, "<B", 7)
    s["version-4"] = set_field(base, second[0], 11, "<H", 4)
    m2 = s["m2-d1024"]
    s["dict-32"] = set_field(m2, items(m2)[0][0], 9, "<H", 32)
    s["dict-0-m2"] = set_field(m2, items(m2)[0][0], 9, "<H", 0)
    s["header-size-short"] = set_field(base, second[0], 6, "<H", HEADER + len(second[2]) - 4)
    s["header-size-long"] = set_field(base, p, 6, "<H", HEADER + len(name) + 6)
    s["packed-beyond-end"] = set_field(base, second[0], 46, "<I", second[4] + 5000)
    s["packed-huge"] = set_field(base, p, 46, "<I", 0xFFFFFFF0)
    s["stored-packed-short"] = set_field(base, second[0], 46, "<I", second[4] - 100, seal=True)[:-100]
    s["original-larger-m2"] = set_field(m2, items(m2)[0][0], 50, "<I", 9500)
    s["host-os-9"] = set_field(base, p, 45, "<B", 9)

    # Damage in the middle of a longer archive: the second of five items has
    # a damaged header (Attributes changed, CRC kept) and the fourth a changed
    # packed byte. The program stops at the second; a reader that searches
    # past a damaged header finds the other four, the fourth with a CRC error.
    five = make_archive(zoq32, {"one.txt": text_bytes(20, 3000), "two.txt": text_bytes(21, 2500),
                                "three.txt": text_bytes(22, 4000), "four.txt": text_bytes(23, 3500),
                                "five.txt": text_bytes(24, 2000)}, [])
    parts = items(five)
    img = bytearray(five)
    img[parts[1][0] + 13] ^= 0x01
    img[parts[3][3] + parts[3][4] // 2] ^= 0x5A
    s["damaged-middle"] = bytes(img)

    # Names that must never become paths outside the extraction directory.
    unsafe = {
        "name-dotdot": b"..\\x",
        "name-backslash-abs": b"\\abs",
        "name-drive": b"C:x",
        "name-slash-dotdot": b"a/../../x",
        "name-slash-abs": b"/etc/x",
        "name-dir-dotdot": b"docs\\..\\..\\escape.txt",
        "name-empty": b"",
        "name-trailing-sep": b"dir\\",
    }
    for key, new_name in unsafe.items():
        s[key] = rename_item(base, 0, new_name)

    # Names that hold controls as UTF-8 (a C1 control, a bidirectional
    # override, a pair of isolates) beside names whose high bytes are letters
    # (UTF-8, and the bytes of an 8-bit code page), each behind a '..' so that
    # "x" extracts none of them on any system; the last item is plain.
    shown = {0: b"..\\c1-\xc2\x9b31m.txt", 1: b"..\\rlo-\xe2\x80\xaefdp.exe",
             2: b"..\\lri-\xe2\x81\xa6x\xe2\x81\xa9.txt", 3: b"..\\gr\xc3\xbc\xc3\x9fe.txt",
             4: b"..\\oem-\xa0\xe1.txt"}
    controls = make_archive(zoq32, {"n%d.txt" % i: b"%d\n" % i for i in range(5)} | {"plain.txt": b"plain\n"},
                            ["-m0"])
    for index, new_name in shown.items():
        controls = rename_item(controls, index, new_name)
    s["name-controls"] = controls
    return s


# ---------------------------------------------------------------- expected

ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|\s*`([^`]+)`\s*\|\s*`([^`]*)`\s*\|\s*(\d+)\s*\|\s*(\d+)\s*\|"
                 r"\s*(\d+)\s*\|\s*(\d+)\s*\|")


def readme_rows():
    rows = []
    with open(os.path.join(HERE, "README.md"), encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line)
            if m:
                rows.append((m.group(1), m.group(2), m.group(3).split(), [int(m.group(i)) for i in range(4, 8)]))
    return rows


def tree(root, skip):
    out = []
    for d, dirs, files in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(d, root)
        if rel != ".":
            out.append("D %s\n" % rel)
        for f in sorted(files):
            path = os.path.join(d, f)
            r = os.path.relpath(path, root)
            if r == skip:
                continue
            with open(path, "rb") as fh:
                content = fh.read()
            out.append("F %s %d %08x %d\n" % (r, len(content), binascii.crc32(content) & 0xFFFFFFFF,
                                               int(os.stat(path).st_mtime)))
    return "".join(sorted(out))


def write_expected(zoq32):
    os.makedirs(EXPECTED, exist_ok=True)
    for row, sample, switches, codes in readme_rows():
        with tempfile.TemporaryDirectory() as d:
            work = os.path.join(d, "up", "work")
            os.makedirs(work)
            archive = sample + ".zoq"
            shutil.copy(os.path.join(SAMPLES, archive), work)
            parts = []
            for command, code in zip("lvtx", codes):
                got, out = run_zoq(zoq32, [command, archive] + switches, work)
                if got != code:
                    print("%s: %s exits with %d, README says %d" % (row, command, got, code))
                parts.append(b"#%s %d\n" % (command.encode(), len(out)) + out + b"\n")
            t = tree(work, archive).encode()
            parts.append(b"#tree %d\n" % len(t) + t)
            with open(os.path.join(EXPECTED, row + ".txt"), "wb") as f:
                f.write(b"".join(parts))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--zoq32", required=True, help="the binary that makes the samples")
    ap.add_argument("--expect", action="store_true", help="also write expected/ from README.md")
    args = ap.parse_args()
    zoq32 = os.path.abspath(args.zoq32)
    os.makedirs(SAMPLES, exist_ok=True)
    for name, image in build_samples(zoq32).items():
        with open(os.path.join(SAMPLES, name + ".zoq"), "wb") as f:
            f.write(image)
    if args.expect:
        write_expected(zoq32)


if __name__ == "__main__":
    main()
