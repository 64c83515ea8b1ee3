// The backend's one directory primitive: the entries of one directory, "."
// and ".." left out, sorted by their upper-cased names so that the same tree
// always gives the same walk. Symbolic links to directories are reported as
// files-to-skip (attribute kAttributeLink) so that the walk never loops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileId.h"
#include "platform/FileTime.h"

inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
// Not a Win32 bit: marks an entry the scan must never enter or yield.
inline constexpr std::uint32_t kAttributeLink = 0x80000000u;

struct DirectoryEntry {
  std::string Name;
  std::uint32_t Attributes = 0;
  std::uint64_t Size = 0;
  FileTime CreationTime;  // UTC, zero when the system keeps none
  FileTime LastAccessTime;
  FileTime LastWriteTime;
  FileId Id;
};

// `directory` uses '\' separators; empty means the current directory. False
// when the directory cannot be searched (the walk treats it as empty).
bool ListDirectory(std::string_view directory, std::vector<DirectoryEntry>& entries);
