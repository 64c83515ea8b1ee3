// The file being extracted: a new file beside the name it is to take, in the
// same directory, under a temporary name that nobody can guess and that no
// item name can produce, created exclusively and never through a link (not
// locked on POSIX: nobody can find it by name before it takes its own; on
// Windows opened sharing only its deletion). Only when the item has been
// decoded and checked does it take its name, in one rename that replaces
// whatever had the name (a file the user had, or a symbolic link, which is
// never written through). Until then the user's file is untouched; a
// failure, an exception or the destructor removes the new file, so no
// partial file is left behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/DirectoryHandle.h"
#include "platform/FileTime.h"

// Whether an extracted file can be made at `path` (the output path of an
// item, '\' or '/' between levels) as this system counts a path: fewer than
// PATH_MAX (4096) bytes on POSIX; on Windows a full path shorter than
// MAX_PATH (260), also for the file's temporary name beside it. Made only of
// the text: nothing is looked up or created.
bool FitsPathLimit(std::string_view path);

class ExtractedFile {
 public:
  ExtractedFile() = default;
  // Removes the new file unless it has taken its name.
  ~ExtractedFile() { Discard(); }
  ExtractedFile(const ExtractedFile&) = delete;
  ExtractedFile& operator=(const ExtractedFile&) = delete;

  // Creates the new file for `name` (one component) in `directory`. False,
  // with nothing created, when the directory is not open, when `name` is a
  // directory, or when no file can be created there; on Windows also when
  // another open holds the file of the name without letting it be replaced
  // (the archive being read). An existing file of the name is never opened
  // on POSIX: another program's lock on it is not ours to take or to wait
  // for, since the rename replaces the name and the file's data stays as it
  // was for whoever holds it.
  bool Create(const DirectoryHandle& directory, std::string_view name);
  // True only when the whole buffer was written.
  bool Write(std::span<const std::uint8_t> buffer);
  // Local times as stored in an archive; a zero time leaves that time alone.
  bool SetTimes(const FileTime& creation, const FileTime& lastAccess, const FileTime& lastWrite);
  // The item's attributes (0x01 read-only), given to the new file.
  bool SetAttributes(std::uint32_t attributes);
  // The new file takes the name, replacing whatever has it. Where something
  // has the name, the new file's data reaches the disk before the rename
  // does, so a crash leaves the old file or the whole new one. False when
  // the system refuses; the new file is then removed.
  bool CommitReplacing();
  // The new file takes the name only when nothing has it; otherwise it is
  // removed and what has the name stays. True when it took the name.
  bool CommitIfFree();
  // Removes the new file (nothing when there is none or it was committed).
  void Discard();

 private:
  void Release();

  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t Directory = kNoHandle;  // POSIX: its own descriptor of the directory
  std::intptr_t Handle = kNoHandle;     // the new file
  std::string DirectoryPath;            // Windows: files are named by path
  std::string Name;
  std::string TemporaryName;
  std::uint32_t PendingAttributes = 0;  // Windows: set once the handle is closed
  bool HasAttributes = false;
};
