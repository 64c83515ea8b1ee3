"""python3 -m zoq: list, test, extract and create .ZOQ archives, shaped like
python3 -m zipfile. Every error goes to standard error and ends with exit
code 1."""

import argparse
import json
import os
import shutil
import stat
import sys

import zoq
from zoq import _names

PROG = "python3 -m zoq"


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, "%s: error: %s\n" % (self.prog, message))


class _Failed(Exception):
    """Ends the run with exit code 1; the message is printed already."""


def _parser():
    parser = _Parser(prog=PROG, description="A command-line interface for the zoq module: .ZOQ archives.")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("-l", "--list", metavar="<archive>", help="Show listing of an archive")
    group.add_argument("-e", "--extract", nargs=2, metavar=("<archive>", "<output_dir>"),
                       help="Extract an archive into target dir")
    group.add_argument("-c", "--create", nargs="+", metavar=("<name>", "<file>"),
                       help="Create an archive from sources (directories with everything below them)")
    group.add_argument("-t", "--test", metavar="<archive>", help="Test if an archive is valid")
    group.add_argument("-p", "--print", nargs=2, metavar=("<archive>", "<name>"),
                       help="Write one item to standard output")
    group.add_argument("--version", action="version",
                       version="zoq %s (libzoq %s)" % (zoq.__version__, zoq.library_version()))
    parser.add_argument("--json", action="store_true", help="With -l: one JSON object per item, every header field")
    parser.add_argument("--all", action="store_true", help="With -t: report every damaged item, not just the first")
    parser.add_argument("--salvage", action="store_true",
                        help="With -e: extract every intact item, going on past damaged ones")
    parser.add_argument("--password", metavar="<password>", help="Password of garbled items (-c: garble them)")
    parser.add_argument("--threads", metavar="<n>", type=int,
                        help="With -c: threads that code each item (default: the program's rule)")
    parser.add_argument("--metadata-encoding", metavar="<encoding>",
                        help="Encoding of item names (default UTF-8; cp437, cp850, ... for archives from DOS)")
    return parser


def _say_error(text):
    print("%s: error: %s" % (PROG, _names.shown(str(text))), file=sys.stderr)


def _open(args, path, salvage=False):
    return zoq.ZoqFile(path, pwd=args.password, metadata_encoding=args.metadata_encoding, salvage=salvage)


def _damage_line(damage):
    return "A damaged item header at offset %d: %d bytes passed over" % damage


# Every field of an item's header, and the ones the module derives from it.
def _fields(info):
    return {
        "filename": info.filename,
        "raw_name": info.raw_name.hex(),
        "header_crc": info.header_crc,
        "flags": info.flag_bits,
        "header_size": info.header_size,
        "method": info.method,
        "dict_kb": info.dict_kb,
        "format_version": info.format_version,
        "attributes": info.external_attr,
        "creation_filetime": info.creation_filetime,
        "last_access_filetime": info.last_access_filetime,
        "last_write_filetime": info.last_write_filetime,
        "crc": info.CRC,
        "host_os": info.host_os,
        "packed_size": info.compress_size,
        "original_size": info.file_size,
        "name_length": info.name_length,
        "garbled": info.is_garbled,
        "creation_time": info.creation_time,
        "last_access_time": info.last_access_time,
        "last_write_time": info.mtime,
        "date_time": list(info.date_time),
        "offset": info.header_offset,
    }


def _list(args):
    with _open(args, args.list) as archive:
        if not args.json:
            archive.printdir()
            return
        for info in archive:
            print(json.dumps(_fields(info)))


def _test(args):
    with _open(args, args.test, salvage=args.all) as archive:
        if args.all:
            # Damaged items and damaged stretches, in archive order.
            found = [(info.header_offset, info.filename) for info in archive._damaged_items()]
            found += [(damage.offset, damage) for damage in archive.damage]
        else:
            first = archive.testzip()
            found = [(0, first)] if first is not None else []
    for _, what in sorted(found, key=lambda entry: entry[0]):
        if isinstance(what, zoq.ZoqDamage):
            print(_damage_line(what))
        else:
            print("The following enclosed file is corrupted: {!r}".format(what))
    print("Done testing")
    if found:
        raise _Failed()


def _skip(info, reason):
    print("Skipping %s: %s" % (_names.shown(info.filename), reason), file=sys.stderr)


def _extract(args):
    source, directory = args.extract
    skipped = False
    with _open(args, source, salvage=args.salvage) as archive:
        for damage in archive.damage:
            print(_damage_line(damage), file=sys.stderr)
            skipped = True
        for info in archive:
            try:
                archive.extract(info, directory)
            except zoq.UnsafeName as error:
                # The library's message ends with the reason, as "x" says it.
                _skip(info, str(error).rsplit(": ", 1)[-1])
                skipped = True
            except zoq.CrcError:
                # The damaged bytes stay under the name where no file had it,
                # as the program leaves them.
                if not args.salvage:
                    raise
                print("CRC error: %s" % _names.shown(info.filename), file=sys.stderr)
                skipped = True
    if skipped:
        raise _Failed()


def _print(args):
    source, name = args.print
    with _open(args, source) as archive, archive.open(name) as stream:
        shutil.copyfileobj(stream, sys.stdout.buffer, 1 << 20)
    sys.stdout.buffer.flush()


def _temporary_name(path):
    return os.path.splitext(path)[0] + ".$$$"


def _identity(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_dev, st.st_ino)


def _create(args):
    target, *sources = args.create
    if not sources:
        _say_error("-c needs an archive name and at least one file or directory")
        raise _Failed()
    skipped = False

    def skip(path, reason):
        nonlocal skipped
        print("Skipping %s: %s" % (_names.shown(os.fsdecode(path)), _names.shown(reason)), file=sys.stderr)
        skipped = True

    def add(archive, path, arcname, own):
        try:
            st = os.lstat(path)
        except OSError as error:
            return skip(path, error.strerror)
        if "\\" in os.path.basename(path):
            return skip(path, "a '\\' in a file name would read as a directory separator")
        if stat.S_ISDIR(st.st_mode):
            try:
                entries = sorted(os.listdir(path))
            except OSError as error:
                return skip(path, error.strerror)
            for entry in entries:
                add(archive, os.path.join(path, entry), arcname + "/" + entry if arcname else entry, own)
        elif not stat.S_ISREG(st.st_mode):
            skip(path, "not a regular file or directory")
        elif (st.st_dev, st.st_ino) not in own:
            try:
                archive.write(path, arcname)
            except (zoq.ZoqError, OSError, ValueError) as error:
                skip(path, str(error))

    with zoq.ZoqFile(target, "w", pwd=args.password, metadata_encoding=args.metadata_encoding,
                     threads=args.threads) as archive:
        # The new archive and the one it replaces are never added to it.
        own = {identity for identity in (_identity(target), _identity(_temporary_name(os.path.realpath(target))))
               if identity is not None}
        for path in sources:
            arcname = os.path.basename(os.path.normpath(path))
            add(archive, path, "" if arcname in (os.curdir, os.pardir, os.sep) else arcname, own)
    if skipped:
        raise _Failed()


def main(argv=None):
    args = _parser().parse_args(argv)
    if args.json and args.list is None:
        _parser().error("--json goes with -l")
    if args.all and args.test is None:
        _parser().error("--all goes with -t")
    if args.salvage and args.extract is None:
        _parser().error("--salvage goes with -e")
    if args.threads is not None and args.create is None:
        _parser().error("--threads goes with -c")
    try:
        if args.list is not None:
            _list(args)
        elif args.test is not None:
            _test(args)
        elif args.extract is not None:
            _extract(args)
        elif args.print is not None:
            _print(args)
        else:
            _create(args)
    except _Failed:
        return 1
    except BrokenPipeError:
        # The reader of standard output went away (as `| head` does): no
        # message, and nothing more is flushed to it at the exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except (zoq.ZoqError, OSError, KeyError, ValueError, LookupError) as error:
        _say_error(error.args[0] if isinstance(error, KeyError) else error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
