// Depth-first, pre-order walk of the current directory (and its
// subdirectories when recursing) that yields the files a MaskList selects,
// with their relative paths ('\'-separated, root first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/MaskList.h"
#include "platform/DirectoryListing.h"

class DirectoryScanner {
 public:
  DirectoryScanner(const MaskList& masks, bool recurse, std::uint32_t skipAttributes);

  // 0 when a file was found (the current entry), 1 when there are no more;
  // after 1, always 1.
  std::uint16_t Next();

  // Valid until the next call of Next.
  const std::string& CurrentPath() const { return Path; }
  void GetCreationTime(FileTime& out) const;
  void GetLastAccessTime(FileTime& out) const;
  void GetLastWriteTime(FileTime& out) const;
  std::uint32_t GetSize() const { return static_cast<std::uint32_t>(Current().Size); }
  std::uint64_t GetSize64() const { return Current().Size; }
  std::uint32_t GetAttributes() const { return Current().Attributes & ~kAttributeLink; }
  const FileId& GetId() const { return Current().Id; }

 private:
  struct Level {
    std::string Directory;  // relative path of this directory, "" for the root
    std::vector<DirectoryEntry> Entries;
    std::size_t Index = 0;  // the entry the walk stands on
  };
  const DirectoryEntry& Current() const { return Levels.back().Entries[Levels.back().Index]; }

  const MaskList& Masks;
  std::uint32_t SkipAttributes;
  bool Started = false;
  bool Done = false;
  std::vector<Level> Levels;
  std::string Path;
};
