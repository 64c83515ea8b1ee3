#!/usr/bin/env python3
"""Converts a .ZOQ archive to a tar file, keeping the item names and their
modification times: zoq2tar.py ARCHIVE.ZOQ OUT.tar

Needs the zoq module (python/zoq) and libzoq; see the README."""

import sys
import tarfile

import zoq


def convert(source, target):
    with zoq.ZoqFile(source) as archive, tarfile.open(target, "w") as tar:
        for info in archive:
            member = tarfile.TarInfo(info.filename)
            member.size = info.file_size
            member.mtime = info.mtime
            member.mode = 0o444 if info.external_attr & 0x01 else 0o644
            # The item is decoded as tar copies it: no item is held whole.
            with archive.open(info) as stream:
                tar.addfile(member, stream)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: zoq2tar.py ARCHIVE.ZOQ OUT.tar")
    try:
        convert(sys.argv[1], sys.argv[2])
    except (zoq.ZoqError, OSError) as error:
        sys.exit("zoq2tar: %s" % error)
