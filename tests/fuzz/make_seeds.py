#!/usr/bin/env python3
"""Rebuilds the seed corpora of the fuzz targets from the sample archives.

    tests/fuzz/make_seeds.py

ArchiveList gets the smaller sample archives as they are; ItemDecode gets each
item of the good samples in its own input layout (method, dictionary index,
OriginalSize, FileCrc, options, packed data; see FuzzItemDecode.cpp). The
seeds of RoundTrip and CommandLine are written by hand and kept as they are.
"""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "archives", "samples")
DICT_SIZES = [2, 4, 8, 16, 64, 128, 256, 512, 1024]


def items(image):
    p = 8
    while p + 56 <= len(image):
        h = image[p:p + 56]
        name_len = struct.unpack_from("<H", h, 54)[0]
        packed, original = struct.unpack_from("<II", h, 46)
        data = p + 56 + name_len
        yield h, image[data:data + packed], original
        p = data + packed


def main():
    listing = os.path.join(HERE, "seeds", "ArchiveList")
    decode = os.path.join(HERE, "seeds", "ItemDecode")
    for d in (listing, decode):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    for name in sorted(os.listdir(SAMPLES)):
        path = os.path.join(SAMPLES, name)
        image = open(path, "rb").read()
        stem = name[:-4]
        if len(image) <= 4096:
            shutil.copy(path, os.path.join(listing, stem))
        if stem.startswith(("m", "garbled", "fallback", "dirs")) and not stem.startswith("m2-d") or stem == "m2-d2":
            for k, (h, packed, original) in enumerate(items(image)):
                method, dict_kb = h[8], struct.unpack_from("<H", h, 9)[0]
                if not packed:
                    continue
                options = 0x11 if h[4] & 1 else 0  # garbled: flag and password
                seed = bytes([method, DICT_SIZES.index(dict_kb) if dict_kb in DICT_SIZES else 0])
                seed += struct.pack("<II", original, struct.unpack_from("<I", h, 41)[0]) + bytes([options])
                with open(os.path.join(decode, "%s-%d" % (stem, k)), "wb") as f:
                    f.write(seed + packed)


if __name__ == "__main__":
    main()
