// File services: one owned file handle and the free functions that touch the
// file system. Names use '\' as separator inside the program; the backend
// turns them into what the operating system wants. Apart from OpenWrite, which
// throws, every operation reports failure through its result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/FileId.h"
#include "platform/FileTime.h"

class File {
 public:
  // How OpenWrite treats an existing file: keep its bytes (the archive writer
  // cuts back with TruncateAt) or cut it to zero length at once.
  enum class WriteMode { Keep, Truncate };

  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The lock an open takes. Readers of an archive share it; the run that
  // replaces an archive and a file being extracted hold it alone; a source
  // file that is only read takes none, so another program's lock on it never
  // stops an add.
  enum class Lock { None, Shared, Exclusive };

  // Open of an existing file for reading, with `lock` taken at once (never
  // waited for). False when it does not exist, cannot be read or another
  // process holds a lock that conflicts. A locked open also checks that the
  // name still names the file it locked (a run that replaced the file may
  // have let go of the old one just then) and opens the name again if not.
  bool OpenRead(std::string_view name, Lock lock = Lock::Exclusive);
  // Exclusive open-or-create, positioned at offset 0. Throws
  // TTMyExceptionMessage("Can not open " + name) on failure.
  bool OpenWrite(std::string_view name, WriteMode mode = WriteMode::Keep);
  // Creates `name` as a new file for writing and holds it alone: never opens
  // an existing file, and never follows a link at the name. The file is
  // held before the name exists, so no other run ever finds the name
  // unheld. False when the name exists (as anything) or cannot be created.
  bool CreateNew(std::string_view name);
  // Whether `name` still names this open file (a link there does not).
  bool IsNamed(std::string_view name) const;
  // Gives this open file the access permissions of another file, and its
  // owner and group where the process may set them, through this File's
  // own handle: the source open in `source`, or found by name.
  bool TakePermissionsOf(const File& source);
  bool TakePermissionsOf(std::string_view sourceName);
  // Removes `name` while this File holds it, when the name still refers to
  // this open file; the File is closed either way. False when the name is gone
  // or now names another file, which is then left alone.
  bool RemoveName(std::string_view name);
  // True on an empty File and after a successful close (the File is then
  // empty); false when the system refuses, and the handle stays.
  bool Close();

  bool IsOpen() const { return Handle != kNoHandle && Handle != kFailedHandle; }

  bool Seek(std::uint32_t position);
  bool SeekToStart() { return Seek(0); }
  // True only when the whole buffer was transferred.
  bool Read(std::span<std::uint8_t> buffer);
  // Fills the whole buffer from `position` without using the file's own
  // position, so any number of threads may read one File at once (on POSIX
  // the position stays as it was; on Windows it is left behind the bytes read,
  // so Seek and Read must not be mixed with it there). False when the file
  // ends first or a read fails.
  bool ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) const;
  bool Write(std::span<const std::uint8_t> buffer);
  bool Flush();
  bool TruncateAt(std::uint32_t position);
  // Times are local times as stored in an archive; a zero time leaves that
  // time of the file unchanged.
  bool SetTimes(const FileTime& creation, const FileTime& lastAccess, const FileTime& lastWrite);
  // The full 64-bit length of the open file (no position change).
  bool GetLength(std::uint64_t& length) const;
  // The identity of the open file, as its handle tells it.
  bool GetIdentity(FileId& id) const;

 private:
  static constexpr std::intptr_t kNoHandle = 0;
  static constexpr std::intptr_t kFailedHandle = -1;
  // Backend-defined encoding of the system handle; 0 = no file, -1 = a failed
  // open.
  std::intptr_t Handle = kNoHandle;
};

// Clears the attributes (so read-only files go too), then deletes.
bool RemoveFile(std::string_view name);
// Removes `name` only when it can be shown to be nobody's file in use: a
// symbolic link (removed, never followed), or a file this process can open
// alone (no run holds it) that the name still names while it is held.
// Anything else stays: a file that cannot be opened, or that a run holds.
bool RemoveUnheldFile(std::string_view name);
// Replaces `to` atomically: there is never a moment without a file there.
bool RenameFile(std::string_view from, std::string_view to);
// Gives `from` the name `to` only while no entry has that name, in one step
// where the file system allows it; false (and nothing changed) when `to`
// exists. For a new archive, which another run may have created meanwhile.
// Where the file system has neither a no-replace rename nor hard links, a
// last look that `to` is free comes right before a plain rename.
bool RenameFileNoReplace(std::string_view from, std::string_view to);
// Whether a file this process holds open can be renamed, or replaced by a
// rename, without closing it first (so its lock is kept across the rename).
bool OpenFilesCanBeRenamed();
// True when an entry matches; * and ? are understood in the last component.
bool FileExists(std::string_view name);
// True when an entry of exactly this name exists (a link counts as itself,
// whatever it points to); * and ? are plain characters.
bool PathExists(std::string_view name);
// The file an archive name stands for: a symbolic link is followed to the
// real file (an absolute name), any other name is returned as it is, so that
// the archive is replaced where it lies and the link stays a link. Every
// link on the way is followed only where the system's rule for links in
// shared directories would follow it: nothing when one is refused.
std::optional<std::string> ResolveLinkedName(std::string_view name);
// The part behind the last '\' or '/'; the whole string when it has none.
std::string_view GetFileNamePart(std::string_view path);
bool SetAttributes(std::string_view name, std::uint32_t attributes);
bool LocalToUtcFileTime(const FileTime& in, FileTime& out);
bool UtcToLocalFileTime(const FileTime& in, FileTime& out);
// Creates one directory level; false when it exists or cannot be created.
bool CreateDirectory(std::string_view name);
bool GetFileIdentity(std::string_view name, FileId& id);
