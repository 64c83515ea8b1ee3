"""One item's bytes as a readable binary stream, decoded as they are read."""

import ctypes
import io

from . import _library as _c
from . import _names


class ZoqExtFile(io.BufferedIOBase):
    """What ZoqFile.open() returns: read, read1, readinto, peek, readline and
    iteration over lines, seek and tell.

    The bytes are decoded by libzoq's item reader as they are read, so the
    memory is the decoder's own (a few MB) and one buffer of `CHUNK` bytes
    whatever the item's size. Seeking forward decodes up to the offset;
    seeking back decodes again from the item's first byte, as zipfile does.
    The CRC is checked when the end is reached: for damaged data or a wrong
    password the read that gets there raises CrcError (an earlier one may, if
    the decoder meets the damage sooner)."""

    CHUNK = 1 << 16

    def __init__(self, reader, info, callbacks, encoding):
        super().__init__()
        self._encoding = encoding
        self._reader = reader
        self._info = info
        self._callbacks = callbacks  # the archive's file object, if it has one
        self.name = info.filename
        self.mode = "rb"
        self._size = info.file_size
        self._buffer = b""
        self._offset = 0

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return "<zoq.ZoqExtFile name=%r size=%d %s>" % (self.name, self._size, state)

    # ------------------------------------------------------------ state
    def readable(self):
        self._check_open()
        return True

    def seekable(self):
        self._check_open()
        return True

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on a closed item stream")

    def _check(self, status):
        if self._callbacks is not None:
            self._callbacks.raise_error()
        if status != _c.OK:
            text = _c.reader_error(self._reader).decode(self._encoding, _names.ERRORS)
            _c.fail(status, text or "%s: %s" % (self.name, _c.message(status)))

    def close(self):
        if not self.closed:
            reader, self._reader = self._reader, None
            self._buffer = b""
            _c.reader_close(reader)
        super().close()

    # ------------------------------------------------------------ reading
    def _decode_into(self, view):
        """Decodes up to len(view) bytes into the writable `view`; 0 at the end."""
        if not len(view):
            return 0
        target = (ctypes.c_char * len(view)).from_buffer(view)
        got = ctypes.c_size_t()
        self._check(_c.reader_read(self._reader, target, len(view), ctypes.byref(got)))
        return got.value

    def _buffered(self):
        return len(self._buffer) - self._offset

    def _take(self, size):
        """Up to `size` bytes from the buffer."""
        data = self._buffer[self._offset:self._offset + size]
        self._offset += len(data)
        return data

    def _refill(self):
        chunk = bytearray(self.CHUNK)
        got = self._decode_into(memoryview(chunk))
        self._buffer, self._offset = bytes(chunk[:got]), 0
        return got

    def readinto(self, b):
        self._check_open()
        view = memoryview(b).cast("B")
        data = self._take(len(view))
        view[:len(data)] = data
        done = len(data)
        while done < len(view):
            got = self._decode_into(view[done:])
            if got == 0:
                break
            done += got
        return done

    def read(self, size=-1):
        self._check_open()
        remaining = max(self._size - self.tell(), 0)
        if size is None or size < 0 or size > remaining:
            size = remaining
        if size == 0:
            if remaining == 0:
                # The read at the end, which checks the CRC of an item whose
                # bytes are all read (or that has none).
                self._decode_into(memoryview(bytearray(1)))
            return b""
        if size <= self._buffered():
            return self._take(size)
        out = bytearray(size)
        del out[self.readinto(out):]
        return bytes(out)

    def read1(self, size=-1):
        self._check_open()
        if not self._buffered():
            self._refill()
        return self._take(self._buffered() if size is None or size < 0 else size)

    def peek(self, size=0):
        self._check_open()
        if not self._buffered():
            self._refill()
        return self._buffer[self._offset:]

    # ------------------------------------------------------------ position
    def tell(self):
        self._check_open()
        return _c.reader_tell(self._reader) - self._buffered()

    def seek(self, offset, whence=io.SEEK_SET):
        self._check_open()
        here = self.tell()
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = here + offset
        elif whence == io.SEEK_END:
            target = self._size + offset
        else:
            raise ValueError("whence must be 0, 1 or 2, not %r" % (whence,))
        if target < 0:
            raise ValueError("negative seek position %d" % target)
        target = min(target, self._size)
        # Within the buffer only the buffer's offset moves.
        start = here - self._offset
        if start <= target <= start + len(self._buffer):
            self._offset = target - start
            return target
        self._buffer, self._offset = b"", 0
        self._check(_c.reader_seek(self._reader, target))
        return target
