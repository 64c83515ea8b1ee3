// The identity of a file on disk (device and inode on POSIX), so that two
// spellings of one path are recognised as the same file.
#pragma once

#include <cstdint>

struct FileId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  friend constexpr bool operator==(const FileId&, const FileId&) = default;
};
