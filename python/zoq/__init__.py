"""Reading and writing .ZOQ archives, shaped like the standard zipfile module.

    import zoq
    with zoq.ZoqFile("backup.ZOQ") as archive:
        for info in archive.infolist():
            print(info.filename, info.file_size, info.date_time)
        data = archive.read("docs/readme.txt")

    with zoq.ZoqFile("new.ZOQ", "w", method=2, dict_kb=1024) as archive:
        archive.write("notes.txt")
        archive.writestr("hello.txt", b"hello\\n")

The work is done by libzoq through ctypes: the library named by the
environment variable ZOQ_LIBRARY, else a libzoq.so.0 next to this package,
else the installed libzoq.so.0.
"""

import ctypes
import io
import os
import time

__all__ = ["ZoqFile", "ZoqInfo", "BadArchive", "CrcError", "ZoqError", "UnsafeName", "is_zoqfile"]

# Status values of zoq.h.
_OK, _EARG, _ENOTFOUND, _ENOTARCHIVE, _EBADHEADER, _ECRC, _EUNSUPPORTED = range(7)
_EUNSAFE_NAME, _ELINK, _EEXISTS, _EIO, _ENOMEM, _ECALLBACK, _ESTATE = range(7, 14)
_EXTRACT_OVERWRITE = 1


class ZoqError(Exception):
    """A failure reported by libzoq; `status` is its status value."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class BadArchive(ZoqError):
    """Not an archive, a damaged header, or an item that does not decode."""


class CrcError(BadArchive):
    """An item's data is damaged, or the password is wrong."""


class UnsafeName(ZoqError):
    """An item name that would leave the target directory, or a path through a link."""


def _load_library():
    names = []
    if os.environ.get("ZOQ_LIBRARY"):
        names.append(os.environ["ZOQ_LIBRARY"])
    names.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "libzoq.so.0"))
    names.append("libzoq.so.0")
    last = None
    for name in names:
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            last = error
    raise ImportError("libzoq not found (set ZOQ_LIBRARY): %s" % last)


_lib = _load_library()


class _Item(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_void_p),
        ("path", ctypes.c_void_p),
        ("name_length", ctypes.c_uint32),
        ("original_size", ctypes.c_uint32),
        ("packed_size", ctypes.c_uint32),
        ("crc", ctypes.c_uint32),
        ("header_crc", ctypes.c_uint32),
        ("attributes", ctypes.c_uint32),
        ("flags", ctypes.c_uint16),
        ("dict_kb", ctypes.c_uint16),
        ("format_version", ctypes.c_uint16),
        ("method", ctypes.c_uint8),
        ("host_os", ctypes.c_uint8),
        ("garbled", ctypes.c_int),
        ("creation_filetime", ctypes.c_uint64),
        ("last_access_filetime", ctypes.c_uint64),
        ("last_write_filetime", ctypes.c_uint64),
        ("creation_time", ctypes.c_int64),
        ("last_access_time", ctypes.c_int64),
        ("last_write_time", ctypes.c_int64),
        ("offset", ctypes.c_uint64),
    ]


_WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_P = ctypes.c_void_p


def _declare(name, restype, *argtypes):
    function = getattr(_lib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


_strerror = _declare("zoq_strerror", ctypes.c_char_p, ctypes.c_int)
_open = _declare("zoq_open", ctypes.c_int, ctypes.c_char_p, ctypes.POINTER(_P))
_close = _declare("zoq_close", None, _P)
_archive_error = _declare("zoq_archive_error", ctypes.c_char_p, _P)
_count = _declare("zoq_count", ctypes.c_size_t, _P)
_item_at = _declare("zoq_item_at", ctypes.c_int, _P, ctypes.c_size_t, ctypes.POINTER(_Item))
_test = _declare("zoq_test", ctypes.c_int, _P, ctypes.c_size_t, ctypes.c_char_p)
_extract = _declare("zoq_extract", ctypes.c_int, _P, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int)
_extract_callback = _declare("zoq_extract_callback", ctypes.c_int, _P, ctypes.c_size_t, _WRITE_FN, _P,
                             ctypes.c_char_p)
_writer_open = _declare("zoq_writer_open", ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_P))
_writer_set_password = _declare("zoq_writer_set_password", ctypes.c_int, _P, ctypes.c_char_p)
_add_file = _declare("zoq_add_file", ctypes.c_int, _P, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_uint)
_add_memory = _declare("zoq_add_memory", ctypes.c_int, _P, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t,
                       ctypes.c_int, ctypes.c_uint, ctypes.c_int64)
_writer_commit = _declare("zoq_writer_commit", ctypes.c_int, _P)
_writer_abort = _declare("zoq_writer_abort", None, _P)
_writer_error = _declare("zoq_writer_error", ctypes.c_char_p, _P)

# Names are bytes in the archive (an OEM code page); they are shown as
# Python strings through latin-1, which maps every byte to one character and
# back again unchanged.
_ENCODING = "latin-1"


def _no_nul(data):
    # A C string ends at the first NUL: the library would see another name.
    if b"\0" in data:
        raise ValueError("embedded null byte")
    return data


def _bytes(text):
    if text is None:
        return None
    if isinstance(text, bytes):
        return _no_nul(text)
    return _no_nul(os.fsencode(text) if isinstance(text, os.PathLike) else str(text).encode(_ENCODING))


def _path(path):
    return _no_nul(os.fsencode(path))


def _raise(status, message):
    text = message or _strerror(status).decode()
    if status in (_ECRC,):
        raise CrcError(status, text)
    if status in (_ENOTARCHIVE, _EBADHEADER, _EUNSUPPORTED):
        raise BadArchive(status, text)
    if status in (_EUNSAFE_NAME, _ELINK):
        raise UnsafeName(status, text)
    if status == _ENOTFOUND:
        raise FileNotFoundError(text)
    if status == _EEXISTS:
        raise FileExistsError(text)
    if status == _ENOMEM:
        raise MemoryError(text)
    raise ZoqError(status, text)


class ZoqInfo:
    """The header of one item, with the attribute names of zipfile.ZipInfo."""

    def __init__(self, item):
        self.orig_filename = ctypes.string_at(item.name, item.name_length).decode(_ENCODING)
        self.filename = ctypes.string_at(item.path, item.name_length).decode(_ENCODING)
        self.file_size = item.original_size
        self.compress_size = item.packed_size
        self.CRC = item.crc
        self.method = item.method
        self.compress_type = item.method
        self.dict_kb = item.dict_kb
        self.format_version = item.format_version
        self.external_attr = item.attributes
        self.flag_bits = item.flags
        self.host_os = item.host_os
        self.is_garbled = bool(item.garbled)
        self.creation_filetime = item.creation_filetime
        self.last_access_filetime = item.last_access_filetime
        self.last_write_filetime = item.last_write_filetime
        self.creation_time = item.creation_time
        self.last_access_time = item.last_access_time
        self.mtime = item.last_write_time
        self.header_offset = item.offset
        # The stored local time as it stands, as zipfile gives date_time.
        self.date_time = _filetime_fields(item.last_write_filetime)

    def is_dir(self):
        return False

    def __repr__(self):
        return "<ZoqInfo filename=%r file_size=%d compress_size=%d method=%d>" % (
            self.filename, self.file_size, self.compress_size, self.method)


def _filetime_fields(filetime):
    if filetime == 0:
        return (1980, 1, 1, 0, 0, 0)
    seconds = filetime // 10_000_000 - 11_644_473_600
    fields = time.gmtime(seconds)
    return tuple(fields[:6])


class ZoqFile:
    """A .ZOQ archive opened for reading ("r"), writing ("w") or appending ("a").

    Writing goes to a temporary archive beside `file`, which takes the place
    of `file` when the ZoqFile is closed without an exception.
    """

    def __init__(self, file, mode="r", method=2, dict_kb=1024, pwd=None):
        if mode not in ("r", "w", "a"):
            raise ValueError("mode must be 'r', 'w' or 'a'")
        self.filename = os.fspath(file)
        self.mode = mode
        self.method = method
        self.dict_kb = dict_kb
        self.pwd = pwd
        self._archive = None
        self._writer = None
        self._written = []
        if mode == "r":
            self._open_reader()
        else:
            handle = _P()
            status = _writer_open(_path(self.filename), 1 if mode == "a" else 0, ctypes.byref(handle))
            if status != _OK:
                _raise(status, "%s: %s" % (self.filename, _strerror(status).decode()))
            self._writer = handle
            if pwd is not None:
                _writer_set_password(self._writer, _bytes(pwd))

    def _open_reader(self):
        handle = _P()
        status = _open(_path(self.filename), ctypes.byref(handle))
        if status != _OK:
            _raise(status, "%s: %s" % (self.filename, _strerror(status).decode()))
        self._archive = handle
        self._infos = []
        for index in range(_count(handle)):
            item = _Item()
            _item_at(handle, index, ctypes.byref(item))
            self._infos.append(ZoqInfo(item))

    # ---------------------------------------------------------- context
    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None and self._writer is not None:
            _writer_abort(self._writer)
            self._writer = None
        self.close()

    def __del__(self):
        try:
            if self._writer is not None:
                _writer_abort(self._writer)
                self._writer = None
            if self._archive is not None:
                _close(self._archive)
                self._archive = None
        except Exception:
            pass

    def close(self):
        if self._writer is not None:
            writer, self._writer = self._writer, None
            status = _writer_commit(writer)
            if status != _OK:
                _raise(status, "%s: %s" % (self.filename, _strerror(status).decode()))
        if self._archive is not None:
            _close(self._archive)
            self._archive = None

    # ---------------------------------------------------------- reading
    def _check_reader(self):
        if self._archive is None:
            raise ValueError("the archive is not open for reading")

    def infolist(self):
        self._check_reader()
        return list(self._infos)

    def namelist(self):
        return [info.filename for info in self.infolist()]

    def getinfo(self, name):
        return self._infos[self._index(name)]

    def _index(self, name):
        self._check_reader()
        if isinstance(name, ZoqInfo):
            for index, info in enumerate(self._infos):
                if info is name:
                    return index
            name = name.filename
        for index in range(len(self._infos) - 1, -1, -1):
            info = self._infos[index]
            if name in (info.filename, info.orig_filename):
                return index
        raise KeyError("There is no item named %r in the archive" % name)

    def setpassword(self, pwd):
        """The password for reading items when read() and the others get none."""
        self.pwd = pwd

    def _error(self, status):
        _raise(status, _archive_error(self._archive).decode(_ENCODING))

    def _password(self, pwd):
        pwd = self.pwd if pwd is None else pwd
        return _bytes(pwd)

    def read(self, name, pwd=None):
        """The bytes of an item; CrcError when they do not match its CRC."""
        index = self._index(name)
        chunks = []

        def take(_user, data, size):
            chunks.append(ctypes.string_at(data, size))
            return 0

        callback = _WRITE_FN(take)
        status = _extract_callback(self._archive, index, callback, None, self._password(pwd))
        if status != _OK:
            self._error(status)
        return b"".join(chunks)

    def open(self, name, mode="r", pwd=None):
        """A readable binary stream of an item (decoded and checked at once)."""
        if mode != "r":
            raise ValueError("open() reads only")
        return io.BytesIO(self.read(name, pwd))

    def extract(self, member, path=None, pwd=None):
        """Writes an item below `path` (default: the current directory) under
        its stored path and returns the file's path. Names that would leave
        the directory, and paths through symbolic links, raise UnsafeName."""
        index = self._index(member)
        directory = _path(path) if path is not None else b""
        status = _extract(self._archive, index, directory, self._password(pwd), _EXTRACT_OVERWRITE)
        if status != _OK:
            self._error(status)
        return os.path.join(os.fspath(path) if path is not None else "", self._infos[index].filename)

    def extractall(self, path=None, members=None, pwd=None):
        for member in (self._infos if members is None else members):
            self.extract(member, path, pwd)

    def testzip(self):
        """The name of the first damaged item, or None (zipfile's rule); an
        item in an unknown method raises BadArchive."""
        self._check_reader()
        for index, info in enumerate(self._infos):
            status = _test(self._archive, index, self._password(None))
            if status == _ECRC:
                return info.filename
            if status != _OK:
                self._error(status)
        return None

    # ---------------------------------------------------------- writing
    def _check_writer(self):
        if self._writer is None:
            raise ValueError("the archive is not open for writing")

    def _settings(self, method, dict_kb):
        return (self.method if method is None else method, self.dict_kb if dict_kb is None else dict_kb)

    def write(self, filename, arcname=None, method=None, dict_kb=None):
        """Adds a file; its stored name is `arcname`, else its path (without a
        leading '/' or drive). A name that extraction would refuse raises
        UnsafeName, and so does a path that holds a '\\' as part of a file's
        name (POSIX), which would come back as a directory."""
        self._check_writer()
        if arcname is None:
            arcname = os.path.splitdrive(os.fspath(filename))[1]
            if os.sep == "/" and "\\" in arcname:
                raise UnsafeName(_EUNSAFE_NAME, "%s: '\\' separates directories in an archive" % arcname)
            arcname = arcname.lstrip("/\\")
        method, dict_kb = self._settings(method, dict_kb)
        status = _add_file(self._writer, _path(filename), _bytes(arcname), method, dict_kb)
        if status != _OK:
            _raise(status, _writer_error(self._writer).decode(_ENCODING))

    def writestr(self, arcname, data, method=None, dict_kb=None, mtime=0):
        """Adds an item from bytes (a str is encoded as UTF-8)."""
        self._check_writer()
        if isinstance(arcname, ZoqInfo):
            arcname = arcname.filename
        if isinstance(data, str):
            data = data.encode("utf-8")
        data = bytes(data)
        method, dict_kb = self._settings(method, dict_kb)
        status = _add_memory(self._writer, _bytes(arcname), data, len(data), method, dict_kb, int(mtime))
        if status != _OK:
            _raise(status, _writer_error(self._writer).decode(_ENCODING))


def is_zoqfile(filename):
    try:
        with open(filename, "rb") as f:
            return f.read(6) == b"ZOQ\xc6\xd2\xc1"
    except OSError:
        return False
