"""Item names between the bytes an archive stores and Python strings.

The program stores a name as the file system gave it (UTF-8 on Linux) with
'\\' between directories. The module decodes stored names as UTF-8 with
surrogateescape, so that any byte string comes back unchanged when it is
encoded again, or in the encoding the caller names (an archive from a DOS
code page: cp437, cp850, ...)."""

import os
import re

DEFAULT_ENCODING = "utf-8"
ERRORS = "surrogateescape"


def decode(raw, encoding):
    return raw.decode(encoding, ERRORS)


def encode(name, encoding):
    """The stored bytes of a name given as str, bytes or a path-like object;
    '/' and '\\' both separate directories. A NUL cannot be stored."""
    if isinstance(name, os.PathLike):
        name = os.fspath(name)
    raw = name if isinstance(name, bytes) else str(name).encode(encoding, ERRORS)
    if b"\0" in raw:
        raise ValueError("an item name cannot hold a NUL: %r" % (name,))
    return raw


def public(stored):
    """A decoded stored name with '/' between directories, as zipfile shows."""
    return stored.replace("\\", "/")


# Characters that a terminal may act upon instead of showing: C0 and C1
# controls, DEL, the bidirectional embeddings, overrides and isolates, and
# bytes that are no UTF-8 (surrogateescape's lone surrogates).
_UNSHOWABLE = re.compile("[\x00-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069\udc80-\udcff]")


def shown(name):
    """A name as the console shows it: every character that could move the
    cursor, reorder the line or is no UTF-8 becomes '?'."""
    return _UNSHOWABLE.sub("?", name)
