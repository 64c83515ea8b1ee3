"""libzoq through ctypes: finding and loading the library, checking its
version, the C declarations, and the status values as Python exceptions."""

import ctypes
import os

# The library versions this module works with: the same major version, and
# at least this minor one (the functions declared below are all there).
_MAJOR = 0
_MINOR = 3

# Status values of zoq.h.
OK, EARG, ENOTFOUND, ENOTARCHIVE, EBADHEADER, ECRC, EUNSUPPORTED = range(7)
EUNSAFE_NAME, ELINK, EEXISTS, EIO, ENOMEM, ECALLBACK, ESTATE = range(7, 14)
EXTRACT_OVERWRITE = 1
OPEN_SALVAGE = 2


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


def check_version(text, where):
    """Refuses a library of another major version, or one older than the
    declarations below need; `text` is its zoq_version()."""
    try:
        major, minor = (int(part) for part in text.split(".")[:2])
    except ValueError:
        raise ImportError("libzoq at %s gives no version number (%r)" % (where, text)) from None
    if major != _MAJOR or minor < _MINOR:
        raise ImportError("libzoq %s at %s does not fit this zoq module, which needs %d.%d or a later %d.x"
                          % (text, where, _MAJOR, _MINOR, _MAJOR))


def _load():
    names = []
    if os.environ.get("ZOQ_LIBRARY"):
        names.append(os.environ["ZOQ_LIBRARY"])
    names.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "libzoq.so.0"))
    names.append("libzoq.so.0")
    last = None
    for name in names:
        try:
            library = ctypes.CDLL(name)
        except OSError as error:
            last = error
            continue
        version = library.zoq_version
        version.restype = ctypes.c_char_p
        version.argtypes = []
        text = version().decode("ascii", "replace")
        check_version(text, name)
        return library, text
    raise ImportError("libzoq not found (set ZOQ_LIBRARY): %s" % last)


lib, version = _load()


class Item(ctypes.Structure):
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


P = ctypes.c_void_p
WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, P, P, ctypes.c_size_t)
READ_FN = ctypes.CFUNCTYPE(ctypes.c_int64, P, P, ctypes.c_size_t)
SEEK_FN = ctypes.CFUNCTYPE(ctypes.c_int64, P, ctypes.c_int64, ctypes.c_int)
TRUNCATE_FN = ctypes.CFUNCTYPE(ctypes.c_int, P, ctypes.c_uint64)


class Damage(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_uint64), ("size", ctypes.c_uint64)]


def _declare(name, restype, *argtypes):
    try:
        function = getattr(lib, name)
    except AttributeError:
        raise ImportError("libzoq %s has no %s: this zoq module needs a newer one" % (version, name)) from None
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


_c_char_p = ctypes.c_char_p
_size_t = ctypes.c_size_t
strerror = _declare("zoq_strerror", _c_char_p, ctypes.c_int)
open_ex = _declare("zoq_open_ex", ctypes.c_int, _c_char_p, ctypes.c_int, ctypes.POINTER(P))
open_callbacks_ex = _declare("zoq_open_callbacks_ex", ctypes.c_int, READ_FN, SEEK_FN, P, ctypes.c_int,
                             ctypes.POINTER(P))
damage_count = _declare("zoq_damage_count", _size_t, P)
damage_at = _declare("zoq_damage_at", ctypes.c_int, P, _size_t, ctypes.POINTER(Damage))
close = _declare("zoq_close", None, P)
archive_error = _declare("zoq_archive_error", _c_char_p, P)
count = _declare("zoq_count", _size_t, P)
item_at = _declare("zoq_item_at", ctypes.c_int, P, _size_t, ctypes.POINTER(Item))
test = _declare("zoq_test", ctypes.c_int, P, _size_t, _c_char_p)
extract_as = _declare("zoq_extract_as", ctypes.c_int, P, _size_t, _c_char_p, _c_char_p, _c_char_p, ctypes.c_int)
reader_open = _declare("zoq_reader_open", ctypes.c_int, P, _size_t, _c_char_p, ctypes.POINTER(P))
reader_read = _declare("zoq_reader_read", ctypes.c_int, P, P, _size_t, ctypes.POINTER(_size_t))
reader_seek = _declare("zoq_reader_seek", ctypes.c_int, P, ctypes.c_uint64)
reader_tell = _declare("zoq_reader_tell", ctypes.c_uint64, P)
reader_close = _declare("zoq_reader_close", None, P)
reader_error = _declare("zoq_reader_error", _c_char_p, P)
writer_open = _declare("zoq_writer_open", ctypes.c_int, _c_char_p, ctypes.c_int, ctypes.POINTER(P))
writer_open_callbacks = _declare("zoq_writer_open_callbacks", ctypes.c_int, WRITE_FN, SEEK_FN, TRUNCATE_FN, P,
                                 ctypes.POINTER(P))
writer_set_threads = _declare("zoq_writer_set_threads", ctypes.c_int, P, ctypes.c_uint)
writer_set_password = _declare("zoq_writer_set_password", ctypes.c_int, P, _c_char_p)
add_file = _declare("zoq_add_file", ctypes.c_int, P, _c_char_p, _c_char_p, ctypes.c_int, ctypes.c_uint)
add_memory = _declare("zoq_add_memory", ctypes.c_int, P, _c_char_p, _c_char_p, _size_t, ctypes.c_int,
                      ctypes.c_uint, ctypes.c_int64)
writer_finish = _declare("zoq_writer_finish", ctypes.c_int, P)
writer_abort = _declare("zoq_writer_abort", None, P)
writer_error = _declare("zoq_writer_error", _c_char_p, P)
writer_count = _declare("zoq_writer_count", _size_t, P)
writer_item_at = _declare("zoq_writer_item_at", ctypes.c_int, P, _size_t, ctypes.POINTER(Item))


def message(status):
    return strerror(status).decode("utf-8", "replace")


def fail(status, text=None):
    """Raises the exception of a status; `text` is the library's message."""
    text = text or message(status)
    if status == ECRC:
        raise CrcError(status, text)
    if status in (ENOTARCHIVE, EBADHEADER, EUNSUPPORTED):
        raise BadArchive(status, text)
    if status in (EUNSAFE_NAME, ELINK):
        raise UnsafeName(status, text)
    if status == ENOTFOUND:
        raise FileNotFoundError(text)
    if status == EEXISTS:
        raise FileExistsError(text)
    if status == ENOMEM:
        raise MemoryError(text)
    raise ZoqError(status, text)
