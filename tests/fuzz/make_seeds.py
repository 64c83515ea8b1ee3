#!/usr/bin/env python3
"""Rebuilds the seed corpora of ArchiveList, ItemDecode and Library.

    tests/fuzz/make_seeds.py --zoq32 build/zoq32

ArchiveList gets a handful of the small sample archives of tests/sample_archives
(every kind of item the list commands show, a few KB in all). ItemDecode gets
one small item per method, packed by the real binary, in its input layout:
method, dictionary index, OriginalSize (u32), FileCrc (u32), options, then
the packed data (see FuzzItemDecode.cpp), two of them also with the threads
of "t". Library gets small sample archives behind an options byte (see
FuzzLibrary.cpp): items in directories, of every method, of one name twice,
and hostile names. The seeds of RoundTrip and
CommandLine are written by hand and kept as they are.

Only Python's standard library is used.
"""

import argparse
import os
import shutil
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "sample_archives", "samples")
DICT_SIZES = [2, 4, 8, 16, 64, 128, 256, 512, 1024]
HEADER = 56

# Small samples whose items between them have every field the list commands
# show: directories in names, garbled items, empty items, two items of one
# name, an unknown host system, format version 4, a cut archive.
LIST_SAMPLES = ["empty", "cut-in-name", "garbled-m0", "same-name", "empty-items",
                "cut-in-second-data", "dirs", "host-os-9", "version-4"]

# Sample, options byte of FuzzLibrary.cpp: bit 0 mends the header CRCs, bit 1
# extracts under the name only, bits 3-4 the method and 5-7 the dictionary of
# the archive written again.
LIBRARY_SAMPLES = [("dirs", 0x00), ("same-name", 0x02), ("empty-items", 0x01), ("garbled-m0", 0x00),
                   ("name-dotdot", 0x18), ("name-drive", 0x10), ("name-slash-dotdot", 0x02),
                   ("m2-d64", 0x08 | 4 << 5), ("host-os-9", 0x10 | 1 << 5)]

TEXT = (b"The archiver keeps every file it is given: a header, the name, then the packed\n"
        b"bytes. Names keep their case; directories are joined by backslashes. A file\n"
        b"is packed by the first method of its chain that makes it smaller, so short\n"
        b"text like this one is packed by the LZ method, and noise is only stored.\n")


def ramp(size):
    """16-bit samples of a slow wave, which the delta filter of method 3 suits."""
    out = bytearray()
    v = 0
    for i in range(size // 2):
        v = (v + 37 + (i // 50) % 7) & 0xFFFF
        out += struct.pack("<H", v)
    return bytes(out)


# name, switches, contents, options byte of the seed (0x11: garbled and the
# password the target gives); THREADED below gives some the threads of "t".
ITEMS = [
    ("m0", ["-m0"], TEXT[:120], 0),
    ("m1", ["-m1"], TEXT, 0),
    ("m2-d2", ["-m2", "-md2"], TEXT * 2, 0),
    ("m2-d1024", ["-m2", "-md1024"], TEXT, 0),
    ("m3-d64", ["-m3", "-md64"], ramp(1200), 0),
    ("garbled-m2", ["-m2", "-gfuzz"], TEXT, 0x11),
]

# Seeds decoded by "t" with 2 to 4 threads (bits 2-3 of the method byte):
# seed name -> (the seed it is made from, threads).
THREADED = {"m2-d2-threads2": ("m2-d2", 2), "m3-d64-threads4": ("m3-d64", 4)}


def first_item(image):
    h = image[8:8 + HEADER]
    name_len = struct.unpack_from("<H", h, 54)[0]
    packed = struct.unpack_from("<I", h, 46)[0]
    data = 8 + HEADER + name_len
    return h, image[data:data + packed]


def item_seed(zoq32, switches, contents, options):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "F.BIN"), "wb") as f:
            f.write(contents)
        subprocess.run([zoq32, "a", "SEED", "F.BIN", "-y"] + switches, cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        image = open(os.path.join(work, "SEED.ZOQ"), "rb").read()
    h, packed = first_item(image)
    method, dict_kb = h[8], struct.unpack_from("<H", h, 9)[0]
    original, crc = struct.unpack_from("<I", h, 50)[0], struct.unpack_from("<I", h, 41)[0]
    seed = bytes([method, DICT_SIZES.index(dict_kb) if dict_kb in DICT_SIZES else 0])
    return method, seed + struct.pack("<II", original, crc) + bytes([options]) + packed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zoq32", required=True, help="the program that packs the ItemDecode seeds")
    args = parser.parse_args()
    zoq32 = os.path.abspath(args.zoq32)

    listing = os.path.join(HERE, "seeds", "ArchiveList")
    decode = os.path.join(HERE, "seeds", "ItemDecode")
    library = os.path.join(HERE, "seeds", "Library")
    for d in (listing, decode, library):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    for stem in LIST_SAMPLES:
        shutil.copy(os.path.join(SAMPLES, stem + ".zoq"), os.path.join(listing, stem))
    for stem, options in LIBRARY_SAMPLES:
        with open(os.path.join(SAMPLES, stem + ".zoq"), "rb") as f:
            archive = f.read()
        with open(os.path.join(library, stem), "wb") as f:
            f.write(bytes([options]) + archive)
    seeds = {}
    for name, switches, contents, options in ITEMS:
        method, seed = item_seed(zoq32, switches, contents, options)
        expected = int(switches[0][2])
        if method != expected:
            raise SystemExit("%s: packed by method %d, not %d" % (name, method, expected))
        seeds[name] = seed
    for name, (base, threads) in THREADED.items():
        seeds[name] = bytes([seeds[base][0] | (threads - 1) << 2]) + seeds[base][1:]
    for name, seed in seeds.items():
        with open(os.path.join(decode, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
