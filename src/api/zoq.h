/* libzoq: reading, testing, extracting, writing and deleting items of .ZOQ
 * archives from other programs.
 *
 * Every function returns a status (ZOQ_OK or one of the ZOQ_E* values below)
 * and never prints, reads the console, asks a question or ends the process.
 * zoq_strerror gives the text of a status; zoq_archive_error,
 * zoq_writer_error and zoq_reader_error give the message of the last failure
 * on a handle (it names the file or item). A handle is used by one thread at
 * a time; separate handles may be used by separate threads at once, also the
 * item readers of one archive (zoq_reader_open). A handle serves one call at
 * a time: a call on an archive handle from inside a callback of one of its
 * own calls (a write or progress function), or from inside its read and seek
 * functions, is refused with ZOQ_ESTATE (zoq_close there does nothing), and
 * so is a read, seek or close of one of its readers from inside those read
 * and seek functions; a call on a writer from inside its progress function
 * or its output functions is refused the same way (zoq_writer_abort and
 * zoq_writer_commit there do nothing). Other handles may be used from a
 * callback.
 *
 * Paths that the caller gives (archives, source files, the directory to
 * extract to) are the system's own paths, used as they are: on POSIX a '\'
 * in them is part of a file's name. Only item names use '\' between
 * directories; every item also has its name with '/' (`path`). Extraction
 * to a directory uses the same name checks and link rules as the program's
 * "x": a name that is absolute, has a drive or stream colon, a '..'
 * component or a NUL is refused (ZOQ_EUNSAFE_NAME), as is one whose path
 * below the directory would be too long (PATH_MAX bytes, more than 255
 * levels or a level of more than 255 bytes), and a symbolic link in the
 * directory part of a name is never followed (ZOQ_ELINK); nothing is
 * written outside the directory the caller names. The writer refuses the
 * same names, so every item it stores can be extracted. Files are decoded
 * under a temporary name and take their name only when the item's CRC
 * matched.
 */
#ifndef ZOQ_H
#define ZOQ_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A status that is dropped unread is a failure gone unnoticed. */
#if defined(__GNUC__) || defined(__clang__)
#define ZOQ_CHECK __attribute__((warn_unused_result))
#else
#define ZOQ_CHECK
#endif

#define ZOQ_VERSION_MAJOR 0
#define ZOQ_VERSION_MINOR 3

enum zoq_status {
  ZOQ_OK = 0,
  ZOQ_EARG = 1,         /* a null handle, an index out of range, a bad method or size */
  ZOQ_ENOTFOUND = 2,    /* no such archive, file or item */
  ZOQ_ENOTARCHIVE = 3,  /* the file has no archive signature */
  ZOQ_EBADHEADER = 4,   /* a damaged item header or an archive cut short */
  ZOQ_ECRC = 5,         /* damaged packed data or a wrong password */
  ZOQ_EUNSUPPORTED = 6, /* an item's format version or method is unknown */
  ZOQ_EUNSAFE_NAME = 7, /* an item name that is no safe relative path, or too long for one */
  ZOQ_ELINK = 8,        /* an item's path goes through a symbolic link */
  ZOQ_EEXISTS = 9,      /* the target file exists and overwriting was not asked for */
  ZOQ_EIO = 10,         /* a file could not be opened, read, written or renamed */
  ZOQ_ENOMEM = 11,      /* out of memory */
  ZOQ_ECALLBACK = 12,   /* a caller's callback reported a failure */
  ZOQ_ESTATE = 13       /* the writer was already finished, or the handle is in use */
};

/* The text of a status ("CRC error", ...); never NULL. */
const char* zoq_strerror(int status);
/* "0.3.0" */
const char* zoq_version(void);

/* ------------------------------------------------------------ reading */

typedef struct zoq_archive zoq_archive;

/* Reads `size` bytes into `buffer`: returns the number of bytes read (0 at
 * the end), or -1 on failure. */
typedef int64_t (*zoq_read_fn)(void* user, void* buffer, size_t size);
/* Moves to `offset` from the start (whence 0) or the end (whence 2): returns
 * the new position from the start, or -1 on failure. */
typedef int64_t (*zoq_seek_fn)(void* user, int64_t offset, int whence);
/* Takes `size` decoded bytes: returns 0, or nonzero to stop (ZOQ_ECALLBACK). */
typedef int (*zoq_write_fn)(void* user, const void* data, size_t size);
/* Hears of the work on one item: `done` of `total` bytes (of the file or
 * memory read when adding, decoded when testing or extracting), after every
 * step of the coder (a hundredth of the item, at least 1000 bytes when
 * adding and 10000 when decoding). Returns 0 to go on, or nonzero to stop:
 * the call at work then fails with ZOQ_ECALLBACK. */
typedef int (*zoq_progress_fn)(void* user, uint64_t done, uint64_t total);

/* Opens an archive and reads every item header (a damaged header fails the
 * open with ZOQ_EBADHEADER). On failure *archive is NULL. */
ZOQ_CHECK int zoq_open(const char* path, zoq_archive** archive);
/* The same through the caller's functions; they are used until zoq_close. */
ZOQ_CHECK int zoq_open_callbacks(zoq_read_fn read, zoq_seek_fn seek, void* user, zoq_archive** archive);

/* What an open does on a damaged item header (a header CRC that does not
 * match, a header or name cut off by the archive's end, a HeaderSize other
 * than 56 + the name's length). Without a flag the open fails. */
enum zoq_open_flag {
  /* The items before the damage are the archive's items, as "zoq32 v" lists
   * them before it reports the damage; the rest of the archive, from the
   * damaged header on, is one damaged stretch. */
  ZOQ_OPEN_PARTIAL = 1,
  /* Goes on after the damage: the bytes after a damaged header are searched
   * for the next header that passes every check (its HeaderSize, its place
   * inside the archive and its header CRC), and the walk goes on from there;
   * each stretch passed over is one damaged stretch. An item stored whole
   * (method 0) that is itself an archive holds such headers too: after
   * damage its items may be found among the archive's. */
  ZOQ_OPEN_SALVAGE = 2
};
/* zoq_open and zoq_open_callbacks with ZOQ_OPEN_* flags. A damaged header
 * does not fail the open then: it succeeds with the items found, and
 * zoq_damage_count tells whether anything was passed over. */
ZOQ_CHECK int zoq_open_ex(const char* path, int flags, zoq_archive** archive);
ZOQ_CHECK int zoq_open_callbacks_ex(zoq_read_fn read, zoq_seek_fn seek, void* user, int flags, zoq_archive** archive);
/* A stretch of the archive that holds no item the open could read: it starts
 * at a damaged item header. */
typedef struct zoq_damage {
  uint64_t offset; /* of the damaged header */
  uint64_t size;   /* bytes up to the next good header, or to the end */
} zoq_damage;
/* The damaged stretches an open with flags passed over, in archive order
 * (0 for an archive without damage, and for zoq_open, which fails instead). */
size_t zoq_damage_count(const zoq_archive* archive);
ZOQ_CHECK int zoq_damage_at(const zoq_archive* archive, size_t index, zoq_damage* damage);
void zoq_close(zoq_archive* archive);
/* The message of the last failure on this handle ("" when none). */
const char* zoq_archive_error(const zoq_archive* archive);
/* The progress function of zoq_test and the extractions on this handle
 * (NULL: none, the default). Stopping leaves what zoq_extract would leave for
 * a damaged item: no file where none was, the old file where one was. */
ZOQ_CHECK int zoq_set_progress(zoq_archive* archive, zoq_progress_fn progress, void* user);

/* Every field of an item's header. The strings belong to the archive handle
 * and stay valid until zoq_close. */
typedef struct zoq_item {
  const char* name;     /* as stored, '\' between directories */
  const char* path;     /* the same with '/' */
  uint32_t name_length; /* bytes of name (a stored name may hold a NUL) */
  uint32_t original_size;
  uint32_t packed_size;
  uint32_t crc; /* CRC-32 of the original bytes */
  uint32_t header_crc;
  uint32_t attributes;     /* DOS attributes: 0x01 read-only, 0x20 archive, ... */
  uint16_t flags;          /* bit 0: garbled with a password */
  uint16_t dict_kb;        /* methods 2 and 3, else 0 */
  uint16_t format_version; /* 3 */
  uint8_t method;          /* 0 store, 1, 2 LZ, 3 delta + LZ */
  uint8_t host_os;         /* 0 DOS, 1 OS/2, 2 Win32, 3 Unix */
  int garbled;             /* flags & 1 */
  /* FILETIME (100 ns since 1601) in local time as stored, 0 = none */
  uint64_t creation_filetime;
  uint64_t last_access_filetime;
  uint64_t last_write_filetime;
  /* The same as Unix seconds, UTC; 0 when no time was stored */
  int64_t creation_time;
  int64_t last_access_time;
  int64_t last_write_time;
  uint64_t offset; /* of the item's header in the archive */
} zoq_item;

size_t zoq_count(const zoq_archive* archive);
ZOQ_CHECK int zoq_item_at(const zoq_archive* archive, size_t index, zoq_item* item);
/* The last item whose stored name or '/' path equals `name`. */
ZOQ_CHECK int zoq_find(const zoq_archive* archive, const char* name, size_t* index);

/* Decodes an item and checks its CRC; `password` may be NULL. */
ZOQ_CHECK int zoq_test(zoq_archive* archive, size_t index, const char* password);

enum zoq_extract_flags {
  ZOQ_EXTRACT_OVERWRITE = 1, /* replace an existing file (else ZOQ_EEXISTS) */
  ZOQ_EXTRACT_NAME_ONLY = 2  /* the name after its last separator only, as "e" does */
};
/* Writes the item below `directory` (NULL or "" = the current directory)
 * under its stored path, creating the directories of the path; the file gets
 * the item's times and attributes. */
ZOQ_CHECK int zoq_extract(zoq_archive* archive, size_t index, const char* directory, const char* password, int flags);
/* The same under the caller's relative `name` (with '/' or '\' between
 * directories) instead of the stored one, checked by the same rules; for a
 * name that the caller decoded from another code page. */
ZOQ_CHECK int zoq_extract_as(zoq_archive* archive, size_t index, const char* directory, const char* name,
                             const char* password, int flags);
/* Whether extraction takes the stored name `name` of `length` bytes (it may
 * hold a NUL) as a path: ZOQ_OK, or ZOQ_EUNSAFE_NAME with *reason (may be
 * NULL; "" for a good name; static text) saying why: "empty name", "NUL in
 * the name", "absolute path", "drive letter", "stream or drive colon", "'..'
 * in the path" or "no file name". Both '\' and '/' separate. This is the
 * rule zoq_extract applies to the stored name (to its last component with
 * ZOQ_EXTRACT_NAME_ONLY); a symbolic link on the way (ZOQ_ELINK) can only be
 * found when extracting. */
ZOQ_CHECK int zoq_check_name(const char* name, size_t length, const char** reason);
/* Writes the decoded bytes to an open file descriptor (POSIX). A pipe or
 * socket whose reader has gone gives ZOQ_EIO, never a SIGPIPE. */
ZOQ_CHECK int zoq_extract_fd(zoq_archive* archive, size_t index, int fd, const char* password);
/* Hands the decoded bytes to `write` in blocks; the CRC is checked at the end,
 * so a damaged item has delivered bytes before it fails with ZOQ_ECRC. */
ZOQ_CHECK int zoq_extract_callback(zoq_archive* archive, size_t index, zoq_write_fn write, void* user,
                                   const char* password);

/* ------------------------------------------------------------ pull reading */

/* An item decoded as it is read: the caller pulls the decoded bytes into its
 * own buffers, and the reader holds no more than its decoder's own memory (a
 * few MB at the 1 MB dictionary, less at smaller ones) whatever the item's
 * size. Each reader has its own decoder and is a handle of its own: several
 * readers of one archive may be used at once, each by its own thread, also
 * while another thread uses the archive handle (the archive's file is read at
 * each reader's own offsets; the caller's read and seek functions are called
 * by one thread at a time). A reader may outlive zoq_close of its archive;
 * the archive's file, or the caller's functions, then stay in use until the
 * last reader is closed. */
typedef struct zoq_reader zoq_reader;

/* Opens item `index` for reading, un-garbled with `password` (NULL: none).
 * An item of an unknown format version or method fails here
 * (ZOQ_EUNSUPPORTED), a dictionary size that is none of the nine with
 * ZOQ_EARG. Several threads may open readers of one archive at once: the
 * archive handle is left as it was, its message too. */
ZOQ_CHECK int zoq_reader_open(zoq_archive* archive, size_t index, const char* password, zoq_reader** reader);
/* Fills `buffer` with up to `size` decoded bytes and sets *got to their
 * count, which is below `size` only at the end of the item (0 once the end
 * was reached). The CRC is compared as soon as the decoder reaches the
 * item's end, before its last bytes are handed out: for damaged data or a
 * wrong password the read that would reach the end fails with ZOQ_ECRC and
 * *got 0 (an earlier read fails where the decoder finds damage sooner), and
 * so does every later read. */
ZOQ_CHECK int zoq_reader_read(zoq_reader* reader, void* buffer, size_t size, size_t* got);
/* Moves to `offset`, at most the item's size (ZOQ_EARG past it): forward by
 * decoding up to it, backward by decoding again from the item's first byte.
 * It fails where a read over the same bytes would; it also starts a reader
 * that failed anew. */
ZOQ_CHECK int zoq_reader_seek(zoq_reader* reader, uint64_t offset);
/* The offset in the item of the next byte a read gives. */
uint64_t zoq_reader_tell(const zoq_reader* reader);
/* A second reader of the same item at the same offset, with a copy of the
 * reader's whole state, its decoder's included: it reads on from there
 * exactly as the original would, without decoding anything again, so copies
 * serve as checkpoints to seek back to. The copy is a handle of its own
 * and holds as much memory as the original (zoq_reader_memory). The
 * original is only read: several threads may copy one reader at once, but
 * none may read or seek it meanwhile. On failure (ZOQ_ENOMEM) *copy is
 * NULL. */
ZOQ_CHECK int zoq_reader_dup(const zoq_reader* reader, zoq_reader** copy);
/* The bytes of memory the reader holds: its decoder's state and the decoded
 * bytes it keeps until they are read (0 for NULL). It changes as the
 * reader goes: a reader that has reached the end of its item, or failed,
 * holds no decoder any more. */
size_t zoq_reader_memory(const zoq_reader* reader);
/* NULL: nothing. */
void zoq_reader_close(zoq_reader* reader);
/* The message of the reader's last failure ("" when none). */
const char* zoq_reader_error(const zoq_reader* reader);

/* ------------------------------------------------------------ writing */

typedef struct zoq_writer zoq_writer;

enum zoq_writer_mode {
  ZOQ_CREATE = 0, /* a new archive, replacing any file of the name at the commit */
  ZOQ_APPEND = 1  /* the old archive's items first (it need not exist) */
};
/* Starts a new archive under the temporary name beside `path` (extension
 * ".$$$"); nothing replaces `path` before zoq_writer_commit. */
ZOQ_CHECK int zoq_writer_open(const char* path, int mode, zoq_writer** writer);
/* Writes a new archive into the caller's output instead, from its offset 0:
 * `write` takes the next bytes (0, or nonzero for a failure), `seek` moves
 * to an offset from the start (whence 0; returns the new offset, or -1), and
 * `truncate` cuts the output at `size` bytes (0, or nonzero for a failure).
 * Each item's header is written after its packed data, so the writer seeks
 * back to it; a method of the chain that did not shrink an item, and an item
 * that failed, are cut off again. The functions are used until the writer
 * is finished, committed or aborted; a failing one fails the call at work
 * with ZOQ_ECALLBACK. Nothing is renamed or removed: after zoq_writer_abort,
 * or a failure, the output holds the items written so far and possibly the
 * start of the one that failed, which is no archive to keep. An archive
 * without items is the 8 bytes of the archive header. */
typedef int (*zoq_truncate_fn)(void* user, uint64_t size);
ZOQ_CHECK int zoq_writer_open_callbacks(zoq_write_fn write, zoq_seek_fn seek, zoq_truncate_fn truncate, void* user,
                                        zoq_writer** writer);
/* Items added from here on are garbled with `password` (NULL: none). */
ZOQ_CHECK int zoq_writer_set_password(zoq_writer* writer, const char* password);
/* The threads that code each item added from here on: 1 to 256, or 0 for
 * the program's rule (the default: ZOQ32_THREADS when it holds a whole number
 * from 1 to 256, else the CPUs this process may run on, lowered so that 80 MB
 * a thread stay within a quarter of the memory). An LZ item of one and a
 * half dictionary windows and more has its matches found in chunks by the
 * writer's worker threads (started at the first item added with more than
 * one thread, kept until the writer goes) while the caller's thread codes it; the packed bytes are the
 * same at every count. */
ZOQ_CHECK int zoq_writer_set_threads(zoq_writer* writer, unsigned threads);
/* The threads in use (0 for a NULL writer). */
unsigned zoq_writer_threads(const zoq_writer* writer);
/* The progress function of the items added from here on (NULL: none). The
 * next method of the chain, tried when one did not shrink an item, reports
 * from 0 again. Stopping leaves nothing of the item in the new archive; the
 * writer takes more items and may be committed or aborted. */
ZOQ_CHECK int zoq_writer_set_progress(zoq_writer* writer, zoq_progress_fn progress, void* user);
/* method 0..3 tries that method and the ones below it, as the program's -m
 * switch does; dict_kb is one of 2, 4, 8, 16, 64, 128, 256, 512 and 1024
 * (the -md sizes). Both keep the program's packed bytes: the same file with
 * the same settings packs to the same bytes as "zoq32 a". `arcname` NULL
 * stores the file's path as given, with '\' between directories (on POSIX
 * a path with a '\' in a file's name then has no faithful item name:
 * ZOQ_EUNSAFE_NAME). A name that extraction would refuse is refused with
 * ZOQ_EUNSAFE_NAME, an empty one with ZOQ_EARG. */
ZOQ_CHECK int zoq_add_file(zoq_writer* writer, const char* path, const char* arcname, int method, unsigned dict_kb);
/* An item from memory, with `last_write_time` (Unix UTC seconds; 0 = now) and
 * attributes 0x20. An item that fails (the file cannot be read to its end, the
 * progress function stops it, the archive cannot be written) leaves nothing
 * in the new archive; the items before it stay. */
ZOQ_CHECK int zoq_add_memory(zoq_writer* writer, const char* arcname, const void* data, size_t size, int method,
                             unsigned dict_kb, int64_t last_write_time);
/* Puts the new archive in place (one rename) and frees the writer, also when
 * it fails. An archive without items is not created; an appended archive left
 * without items is removed; in ZOQ_CREATE mode a file of the name then stays. */
ZOQ_CHECK int zoq_writer_commit(zoq_writer* writer);
/* The same, but the writer is kept whatever the outcome, so that
 * zoq_writer_error tells why a commit failed; the temporary archive is gone
 * either way (a failed commit leaves the old archive as it was). The writer
 * takes no more items (ZOQ_ESTATE); free it with zoq_writer_abort. */
ZOQ_CHECK int zoq_writer_finish(zoq_writer* writer);
/* Removes the temporary archive and frees the writer (NULL: nothing); after
 * zoq_writer_finish it only frees it. */
void zoq_writer_abort(zoq_writer* writer);
const char* zoq_writer_error(const zoq_writer* writer);
/* The items of the new archive so far (in ZOQ_APPEND mode the old ones
 * first), with every header field as it is written; `offset` is where the
 * header lies in the new archive. The strings stay valid until the commit or
 * abort. */
size_t zoq_writer_count(const zoq_writer* writer);
ZOQ_CHECK int zoq_writer_item_at(const zoq_writer* writer, size_t index, zoq_item* item);

/* Removes the items whose stored name or '/' path equals one of `names`,
 * through a temporary archive; an archive left empty is deleted. *deleted
 * (may be NULL) gets the number removed. */
ZOQ_CHECK int zoq_delete(const char* path, const char* const* names, size_t count, size_t* deleted);

#ifdef __cplusplus
}
#endif

#endif
