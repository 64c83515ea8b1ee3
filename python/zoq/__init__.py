"""Reading and writing .ZOQ archives, shaped like the standard zipfile module.

    import zoq
    with zoq.ZoqFile("backup.ZOQ") as archive:
        for info in archive:
            print(info.filename, info.file_size, info.date_time)
        data = archive.read("docs/readme.txt")

    with zoq.ZoqFile("new.ZOQ", "w", method=2, dict_kb=1024) as archive:
        archive.write("notes.txt")
        archive.writestr("hello.txt", b"hello\\n")

Item names are the bytes the program stores (the file system's, UTF-8 on
Linux), shown as str through UTF-8 with surrogateescape; `metadata_encoding`
names another encoding, for archives made on DOS (cp437, cp850, ...).

The work is done by libzoq through ctypes: the library named by the
environment variable ZOQ_LIBRARY, else a libzoq.so.0 next to this package,
else the installed libzoq.so.0. `python3 -m zoq` is a command line over the
module (python3 -m zoq -h).
"""

import collections
import ctypes
import os
import shutil
import time
import warnings

from . import _library as _c
from . import _names
from ._library import BadArchive, CrcError, UnsafeName, ZoqError
from ._stream import ZoqExtFile

__version__ = "0.3.0"

__all__ = ["ZoqFile", "ZoqInfo", "ZoqExtFile", "ZoqDamage", "BadArchive", "CrcError", "ZoqError", "UnsafeName",
           "is_zoqfile", "library_version", "__version__"]

# The first bytes of every archive.
_SIGNATURE = b"ZOQ\xc6\xd2\xc1"
_ITEM_HEADER_SIZE = 56
_NO_TIME = (1980, 1, 1, 0, 0, 0)


class ZoqDamage(collections.namedtuple("ZoqDamage", "offset size")):
    """A stretch of a damaged archive that a salvaging open passed over: it
    starts at a damaged item header (`offset`) and runs `size` bytes, to the
    next good header or the end."""


def library_version():
    """The version text of the libzoq this module loaded ("0.3.0")."""
    return _c.version


class ZoqInfo:
    """The header of one item, with the attribute names of zipfile.ZipInfo.

    `filename` is the stored name decoded, with '/' between directories;
    `orig_filename` the same with the stored '\\'; `raw_name` the stored
    bytes as they are."""

    def __init__(self, filename="NoName", date_time=_NO_TIME):
        self.filename = _names.public(filename)
        self.orig_filename = filename
        self.raw_name = None
        self.date_time = tuple(date_time)
        self.file_size = 0
        self.compress_size = 0
        self.CRC = 0
        self.method = self.compress_type = 0
        self.dict_kb = 0
        self.format_version = 0
        self.external_attr = 0
        self.flag_bits = 0
        self.host_os = 0
        self.is_garbled = False
        self.header_crc = 0
        self.header_size = 0
        self.name_length = 0
        self.creation_filetime = self.last_access_filetime = self.last_write_filetime = 0
        self.creation_time = self.last_access_time = self.mtime = 0
        self.header_offset = 0

    @classmethod
    def _from_item(cls, item, encoding):
        raw = ctypes.string_at(item.name, item.name_length)
        info = cls(_names.decode(raw, encoding), _filetime_fields(item.last_write_filetime))
        info.raw_name = raw
        info.file_size = item.original_size
        info.compress_size = item.packed_size
        info.CRC = item.crc
        info.method = info.compress_type = item.method
        info.dict_kb = item.dict_kb
        info.format_version = item.format_version
        info.external_attr = item.attributes
        info.flag_bits = item.flags
        info.host_os = item.host_os
        info.is_garbled = bool(item.garbled)
        info.header_crc = item.header_crc
        info.name_length = item.name_length
        info.header_size = _ITEM_HEADER_SIZE + item.name_length
        info.creation_filetime = item.creation_filetime
        info.last_access_filetime = item.last_access_filetime
        info.last_write_filetime = item.last_write_filetime
        info.creation_time = item.creation_time
        info.last_access_time = item.last_access_time
        info.mtime = item.last_write_time
        info.header_offset = item.offset
        return info

    def is_dir(self):
        return False

    def __repr__(self):
        return "<ZoqInfo filename=%r file_size=%d compress_size=%d method=%d>" % (
            self.filename, self.file_size, self.compress_size, self.method)


def _filetime_fields(filetime):
    """The stored local time as it stands, as zipfile gives date_time."""
    if filetime == 0:
        return _NO_TIME
    seconds = filetime // 10_000_000 - 11_644_473_600
    return tuple(time.gmtime(seconds)[:6])


class _FileCallbacks:
    """A binary file object as the library's archive bytes: read and seek
    for reading, write, seek and truncate for writing. The archive starts at
    the position the file object has when the ZoqFile is made. An exception
    inside a callback cannot cross the C code: it is kept and raised again
    once the library call has returned."""

    def __init__(self, fileobj):
        self.fileobj = fileobj
        self.base = fileobj.seek(0, os.SEEK_CUR)
        self.error = None
        self.read = _c.READ_FN(self._read)
        self.seek = _c.SEEK_FN(self._seek)
        self.write = _c.WRITE_FN(self._write)
        self.truncate = _c.TRUNCATE_FN(self._truncate)

    def _guarded(self, work, failed):
        try:
            return work()
        except BaseException as error:  # noqa: B902 - handed back to Python by raise_error
            if self.error is None:
                self.error = error
            return failed

    def _read(self, _user, buffer, size):
        def work():
            if hasattr(self.fileobj, "readinto"):
                return self.fileobj.readinto(memoryview((ctypes.c_char * size).from_address(buffer)).cast("B"))
            data = self.fileobj.read(size)
            ctypes.memmove(buffer, data, len(data))
            return len(data)
        return self._guarded(work, -1)

    def _seek(self, _user, offset, whence):
        def work():
            if whence == os.SEEK_SET:
                return self.fileobj.seek(self.base + offset) - self.base
            return self.fileobj.seek(offset, whence) - self.base
        return self._guarded(work, -1)

    def _write(self, _user, data, size):
        def work():
            view = memoryview(ctypes.string_at(data, size))
            while view:
                written = self.fileobj.write(view)
                if not written:
                    raise OSError("the file object took none of %d bytes" % len(view))
                view = view[written:]
            return 0
        return self._guarded(work, 1)

    def _truncate(self, _user, size):
        def work():
            self.fileobj.truncate(self.base + size)
            return 0
        return self._guarded(work, 1)

    def raise_error(self):
        error, self.error = self.error, None
        if error is not None:
            raise error


def _is_path(file):
    return isinstance(file, (str, bytes, os.PathLike))


def _system_path(path):
    """A path of the caller's as the system takes it; a C string ends at the
    first NUL, so a path holding one would reach the library as another."""
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    return raw


class ZoqFile:
    """A .ZOQ archive opened for reading ("r"), writing ("w") or appending
    ("a"), given as a path or as a binary file object: readable and seekable
    to read, writable and seekable to write (the archive starts at the file
    object's position; the caller keeps and closes it).

    Writing to a path goes to a temporary archive beside it, which takes the
    path's place when the ZoqFile is closed without an exception. A writer
    that is dropped without close() is committed when it is finalised, with a
    ResourceWarning, as zipfile writes its directory then. `threads` is the
    number of threads that code each item (None: the program's rule); the
    packed bytes are the same at every count.

    `salvage=True` opens a damaged archive too: after a damaged item header
    the bytes are searched for the next header whose CRC checks, and the
    items found are the archive's; `damage` lists the stretches passed over.
    Without it a damaged header raises BadArchive.
    """

    def __init__(self, file, mode="r", method=2, dict_kb=1024, pwd=None, *, metadata_encoding=None,
                 threads=None, salvage=False):
        if mode not in ("r", "w", "a"):
            raise ValueError("mode must be 'r', 'w' or 'a'")
        self._archive = None
        self._writer = None
        self._callbacks = None
        self.mode = mode
        self.method = method
        self.dict_kb = dict_kb
        self.pwd = pwd
        self.metadata_encoding = metadata_encoding
        self._encoding = metadata_encoding or _names.DEFAULT_ENCODING
        "".encode(self._encoding)  # an unknown encoding fails here, not at the first name
        self._infos = []
        self._by_name = {}
        self._by_info = {}
        self.damage = []
        if salvage and mode != "r":
            raise ValueError("salvage is for reading")
        if _is_path(file):
            self.filename = os.fspath(file)
            self._path = _system_path(self.filename)
        else:
            self.filename = getattr(file, "name", None)
            self._path = None
            if mode == "a":
                raise TypeError("a ZoqFile appends to a path only, not to a file object")
            _check_file_object(file, mode)
            self._callbacks = _FileCallbacks(file)
        if mode == "r":
            self._open_reader(_c.OPEN_SALVAGE if salvage else 0)
        else:
            self._open_writer(threads)

    def _open_reader(self, flags):
        handle = _c.P()
        if self._path is not None:
            status = _c.open_ex(self._path, flags, ctypes.byref(handle))
        else:
            callbacks = self._callbacks
            status = _c.open_callbacks_ex(callbacks.read, callbacks.seek, None, flags, ctypes.byref(handle))
            callbacks.raise_error()
        if status != _c.OK:
            _c.fail(status, "%s: %s" % (self._shown_filename(), _c.message(status)))
        self._archive = handle
        for index in range(_c.count(handle)):
            item = _c.Item()
            _c.item_at(handle, index, ctypes.byref(item))
            self._note(ZoqInfo._from_item(item, self._encoding))
        for index in range(_c.damage_count(handle)):
            damage = _c.Damage()
            _c.damage_at(handle, index, ctypes.byref(damage))
            self.damage.append(ZoqDamage(damage.offset, damage.size))

    def _open_writer(self, threads):
        handle = _c.P()
        if self._path is not None:
            status = _c.writer_open(self._path, 1 if self.mode == "a" else 0, ctypes.byref(handle))
        else:
            callbacks = self._callbacks
            status = _c.writer_open_callbacks(callbacks.write, callbacks.seek, callbacks.truncate, None,
                                              ctypes.byref(handle))
            callbacks.raise_error()
        if status != _c.OK:
            _c.fail(status, "%s: %s" % (self._shown_filename(), _c.message(status)))
        self._writer = handle
        try:
            if threads is not None:
                self._writer_call(_c.writer_set_threads, threads)
            if self.pwd is not None:
                self._writer_call(_c.writer_set_password, self._password(self.pwd))
            self._note_written()
        except BaseException:
            self._abort()
            raise

    def _shown_filename(self):
        if isinstance(self.filename, (str, bytes)):
            return os.fsdecode(self.filename)
        return "archive" if self.filename is None else str(self.filename)

    # The items by name and by ZoqInfo. Names are looked up in a dict (the
    # last item of a name wins, as the program's update keeps the newest),
    # so that extractall of many items stays linear.
    def _note(self, info):
        index = len(self._infos)
        self._infos.append(info)
        self._by_info[id(info)] = index
        for key in (info.filename, info.orig_filename, info.raw_name):
            self._by_name[key] = index

    def _note_written(self):
        for index in range(len(self._infos), _c.writer_count(self._writer)):
            item = _c.Item()
            _c.writer_item_at(self._writer, index, ctypes.byref(item))
            self._note(ZoqInfo._from_item(item, self._encoding))

    def __repr__(self):
        state = "open" if self._archive is not None or self._writer is not None else "closed"
        return "<zoq.ZoqFile filename=%r mode=%r %s>" % (self.filename, self.mode, state)

    # ---------------------------------------------------------- context
    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None and self._writer is not None:
            self._abort()
        self.close()

    def __del__(self):
        try:
            if self._writer is not None:
                warnings.warn("ZoqFile %r was not closed; its archive is committed now" % (self.filename,),
                              ResourceWarning, source=self)
            self.close()
        except Exception:  # noqa: B902 - nothing may leave a finaliser
            pass

    def close(self):
        """Commits a writer (the new archive takes its name) and closes."""
        if self._writer is not None:
            writer, self._writer = self._writer, None
            status = _c.writer_finish(writer)
            text = _c.writer_error(writer).decode(self._encoding, _names.ERRORS)
            _c.writer_abort(writer)
            if self._callbacks is not None:
                self._callbacks.raise_error()
            if status != _c.OK:
                _c.fail(status, "%s: %s" % (self._shown_filename(), text or _c.message(status)))
            if self._callbacks is not None and hasattr(self._callbacks.fileobj, "flush"):
                self._callbacks.fileobj.flush()
        if self._archive is not None:
            archive, self._archive = self._archive, None
            _c.close(archive)

    def _abort(self):
        """Drops a writer: the temporary archive goes, a file object is cut
        back to where the archive was to start."""
        writer, self._writer = self._writer, None
        _c.writer_abort(writer)
        if self._callbacks is not None:
            self._callbacks.error = None
            self._callbacks.fileobj.truncate(self._callbacks.base)

    # ---------------------------------------------------------- the items
    def infolist(self):
        """Every item's ZoqInfo in archive order (in write mode the ones
        written so far)."""
        return list(self._infos)

    def namelist(self):
        return [info.filename for info in self._infos]

    def __iter__(self):
        return iter(list(self._infos))

    def getinfo(self, name):
        return self._infos[self._index(name)]

    def printdir(self, file=None):
        """A table of the items, as zipfile prints it."""
        print("%-46s %19s %12s" % ("File Name", "Modified    ", "Size"), file=file)
        for info in self._infos:
            date = "%d-%02d-%02d %02d:%02d:%02d" % info.date_time[:6]
            print("%-46s %s %12d" % (_names.shown(info.filename), date, info.file_size), file=file)

    def _index(self, name):
        if isinstance(name, ZoqInfo):
            index = self._by_info.get(id(name))
            if index is not None and self._infos[index] is name:
                return index
            name = name.filename
        elif isinstance(name, os.PathLike):
            name = os.fspath(name)
        index = self._by_name.get(name)
        if index is None and isinstance(name, str):
            index = self._by_name.get(_names.public(name))
        if index is None:
            raise KeyError("There is no item named %r in the archive" % (name,))
        return index

    # ---------------------------------------------------------- reading
    def _check_reader(self):
        if self._archive is None:
            raise ValueError("the archive is not open for reading")

    def setpassword(self, pwd):
        """The password for reading items when read() and the others get none."""
        self.pwd = pwd

    def _password(self, pwd):
        pwd = self.pwd if pwd is None else pwd
        if pwd is None:
            return None
        raw = pwd if isinstance(pwd, bytes) else str(pwd).encode(self._encoding, _names.ERRORS)
        if b"\0" in raw:
            raise ValueError("a password cannot hold a NUL")
        return raw

    def _error(self, status):
        _c.fail(status, _c.archive_error(self._archive).decode(self._encoding, _names.ERRORS))

    def _call(self, function, *args):
        """A library call on the archive; an exception of a file object's
        callback comes first, then the status."""
        status = function(self._archive, *args)
        if self._callbacks is not None:
            self._callbacks.raise_error()
        if status != _c.OK:
            self._error(status)

    def read(self, name, pwd=None):
        """The bytes of an item; CrcError when they do not match its CRC."""
        with self.open(name, pwd=pwd) as stream:
            return stream.read()

    def open(self, name, mode="r", pwd=None):
        """A readable binary stream of an item (ZoqExtFile), decoded as it is
        read; it may stay open after the ZoqFile is closed."""
        if mode != "r":
            raise ValueError("open() reads only")
        self._check_reader()
        index = self._index(name)
        reader = _c.P()
        self._call(_c.reader_open, index, self._password(pwd), ctypes.byref(reader))
        return ZoqExtFile(reader, self._infos[index], self._callbacks, self._encoding)

    def extract(self, member, path=None, pwd=None):
        """Writes an item below `path` (default: the current directory) under
        its name and returns the file's path. Names that would leave the
        directory, and paths through symbolic links, raise UnsafeName."""
        self._check_reader()
        index = self._index(member)
        info = self._infos[index]
        directory = _system_path(path) if path is not None else b""
        # The name as this module decoded it, in the file system's encoding:
        # the stored bytes themselves unless metadata_encoding says otherwise.
        name = os.fsencode(info.filename)
        self._call(_c.extract_as, index, directory, name, self._password(pwd), _c.EXTRACT_OVERWRITE)
        return os.path.join(os.fspath(path) if path is not None else "", info.filename)

    def extractall(self, path=None, members=None, pwd=None):
        for member in (self._infos if members is None else members):
            self.extract(member, path, pwd)

    def _test(self, index, pwd):
        status = _c.test(self._archive, index, pwd)
        if self._callbacks is not None:
            self._callbacks.raise_error()
        return status

    def testzip(self, all=False):  # noqa: A002 - the name of the option
        """Decodes every item and checks its CRC. Returns the name of the
        first damaged item or None (zipfile's rule); with all=True the list
        of every damaged item's name, going on after each (an item of an
        unknown method or version is in that list too). Without all, an
        item of an unknown method raises BadArchive. Damaged item headers
        are no items: an archive opened with salvage=True lists them in
        `damage`."""
        if all:
            return [info.filename for info in self._damaged_items()]
        self._check_reader()
        pwd = self._password(None)
        for index, info in enumerate(self._infos):
            status = self._test(index, pwd)
            if status == _c.ECRC:
                return info.filename
            if status != _c.OK:
                self._error(status)
        return None

    def _damaged_items(self):
        """The ZoqInfo of every item whose data does not decode to its CRC,
        or whose method or version is unknown."""
        self._check_reader()
        pwd = self._password(None)
        damaged = []
        for index, info in enumerate(self._infos):
            status = self._test(index, pwd)
            if status in (_c.ECRC, _c.EUNSUPPORTED):
                damaged.append(info)
            elif status != _c.OK:
                self._error(status)
        return damaged

    # ---------------------------------------------------------- writing
    def _check_writer(self):
        if self._writer is None:
            raise ValueError("the archive is not open for writing")

    def _settings(self, method, dict_kb):
        return (self.method if method is None else method, self.dict_kb if dict_kb is None else dict_kb)

    def _writer_call(self, function, *args):
        """A library call on the writer; an exception of a file object's
        callback comes first, then the status."""
        status = function(self._writer, *args)
        if self._callbacks is not None:
            self._callbacks.raise_error()
        if status != _c.OK:
            _c.fail(status, _c.writer_error(self._writer).decode(self._encoding, _names.ERRORS))

    def write(self, filename, arcname=None, method=None, dict_kb=None):
        """Adds a file; its stored name is `arcname`, else its path (without a
        leading '/' or drive, as zipfile does). A name that extraction would
        refuse raises UnsafeName, and so does a path that holds a '\\' as
        part of a file's name (POSIX), which would come back as a directory."""
        self._check_writer()
        if arcname is None:
            arcname = os.path.splitdrive(os.fspath(filename))[1]
            backslash, separators = (b"\\", b"/\\") if isinstance(arcname, bytes) else ("\\", "/\\")
            if os.sep == "/" and backslash in arcname:
                raise UnsafeName(_c.EUNSAFE_NAME, "%s: '\\' separates directories in an archive" % (arcname,))
            arcname = os.path.normpath(arcname).lstrip(separators)
        name = _names.encode(arcname, self._encoding)
        method, dict_kb = self._settings(method, dict_kb)
        self._writer_call(_c.add_file, _system_path(filename), name, method, dict_kb)
        self._note_written()

    def writestr(self, zinfo_or_arcname, data, method=None, dict_kb=None, mtime=0):
        """Adds an item from bytes (a str is encoded as UTF-8); a ZoqInfo
        gives its name and, unless `mtime` does, its date_time."""
        self._check_writer()
        arcname = zinfo_or_arcname
        if isinstance(zinfo_or_arcname, ZoqInfo):
            arcname = zinfo_or_arcname.filename
            if not mtime and zinfo_or_arcname.date_time != _NO_TIME:
                mtime = time.mktime(tuple(zinfo_or_arcname.date_time) + (0, 0, -1))
        if isinstance(data, str):
            data = data.encode("utf-8")
        data = bytes(data)
        name = _names.encode(arcname, self._encoding)
        method, dict_kb = self._settings(method, dict_kb)
        self._writer_call(_c.add_memory, name, data, len(data), method, dict_kb, int(mtime))
        self._note_written()


def _check_file_object(fileobj, mode):
    """A file object to read must be binary, readable and seekable; one to
    write binary, writable, seekable and truncatable (each item's header is
    written after its data, and an item that did not shrink is cut off)."""
    def able(name):
        return getattr(fileobj, name)() if hasattr(fileobj, name) else True

    try:
        if mode == "r":
            fits = isinstance(fileobj.read(0), bytes) and able("seekable")
        else:
            fits = able("writable") and able("seekable") and hasattr(fileobj, "truncate")
            fits = fits and fileobj.write(b"") == 0
    except (AttributeError, OSError, ValueError, TypeError):
        fits = False
    if not fits:
        what = "readable, seekable" if mode == "r" else "writable, seekable, truncatable"
        raise TypeError("a ZoqFile %s a path or a %s binary file object, not %r"
                        % ("reads" if mode == "r" else "writes", what, fileobj))


def is_zoqfile(filename):
    """Whether a file (a path or a binary file object) starts as an archive."""
    try:
        if hasattr(filename, "read"):
            position = filename.tell()
            try:
                return filename.read(6) == _SIGNATURE
            finally:
                filename.seek(position)
        with open(filename, "rb") as f:
            return f.read(6) == _SIGNATURE
    except OSError:
        return False


def _unpack(filename, extract_dir, *, filter=None):  # noqa: A002 - shutil's keyword
    """shutil.unpack_archive's hook for .zoq and .ZOQ files."""
    del filter  # a tar option: every item here is a plain file
    if not is_zoqfile(filename):
        raise shutil.ReadError("%s is not a .ZOQ archive" % filename)
    with ZoqFile(filename) as archive:
        archive.extractall(extract_dir)


if "zoq" not in [name for name, _, _ in shutil.get_unpack_formats()]:
    shutil.register_unpack_format("zoq", [".zoq", ".ZOQ"], _unpack, description=".ZOQ archive")
