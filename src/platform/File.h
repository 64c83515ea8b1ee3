// File services: one owned file handle and the free functions that touch the
// file system. Names use '\' as separator inside the program; the backend
// turns them into what the operating system wants. Apart from OpenWrite, which
// throws, every operation reports failure through its result.
#pragma once

#include <cstdint>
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

  // Exclusive open of an existing file. False when it does not exist, cannot
  // be read or is held by another process.
  bool OpenRead(std::string_view name);
  // Exclusive open-or-create, positioned at offset 0. Throws
  // TTMyExceptionMessage("Can not open " + name) on failure.
  bool OpenWrite(std::string_view name, WriteMode mode = WriteMode::Keep);
  // True on an empty File and after a successful close (the File is then
  // empty); false when the system refuses, and the handle stays.
  bool Close();

  bool IsOpen() const { return Handle != kNoHandle && Handle != kFailedHandle; }

  // The file length, with the position moved there; 0 for an empty File,
  // 0xFFFFFFFF on failure and for files of 4 GB or more.
  std::uint32_t SeekToEnd();
  bool Seek(std::uint32_t position);
  bool SeekToStart() { return Seek(0); }
  // True only when the whole buffer was transferred.
  bool Read(std::span<std::uint8_t> buffer);
  bool Write(std::span<const std::uint8_t> buffer);
  bool Flush();
  bool TruncateAt(std::uint32_t position);
  // Times are local times as stored in an archive; a zero time leaves that
  // time of the file unchanged.
  bool SetTimes(const FileTime& creation, const FileTime& lastAccess, const FileTime& lastWrite);
  // The full 64-bit length of the open file (no position change).
  bool GetLength(std::uint64_t& length) const;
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
// Replaces `to` atomically: there is never a moment without a file there.
bool RenameFile(std::string_view from, std::string_view to);
// True when an entry matches; * and ? are understood in the last component.
bool FileExists(std::string_view name);
// The part behind the last '\' or '/'; the whole string when it has none.
std::string_view GetFileNamePart(std::string_view path);
bool SetAttributes(std::string_view name, std::uint32_t attributes);
bool LocalToUtcFileTime(const FileTime& in, FileTime& out);
bool UtcToLocalFileTime(const FileTime& in, FileTime& out);
// Creates one directory level; false when it exists or cannot be created.
bool CreateDirectory(std::string_view name);
bool GetFileIdentity(std::string_view name, FileId& id);
// Gives `to` the access permissions of `from` (the temporary archive takes
// those of the archive it replaces).
bool CopyFilePermissions(std::string_view from, std::string_view to);
