// What stat shows for an entry of the mount. A file: the item's size, its
// times (modification, access; the change time is the modification time),
// mode 0444 for a read-only item and 0644 otherwise, and blocks for its
// packed size, so that du adds up what the archive holds. A directory: mode
// 0755, the archive file's own times, no blocks. Everything belongs to the
// user who mounted the archive.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "mount/MountTree.h"

// The header fields of an item that its entry shows.
struct ItemFacts {
  std::uint32_t Size = 0;
  std::uint32_t PackedSize = 0;
  bool ReadOnly = false;
  bool Garbled = false;
  timespec Modified{};
  timespec Accessed{};
};

// A stored time: Unix seconds (UTC) and the FILETIME they came from, whose
// 100 ns ticks give the nanoseconds. No time stored (a FILETIME of 0) gives
// `none`.
timespec ItemTime(std::int64_t unixSeconds, std::uint64_t fileTime, const timespec& none);

struct MountOwner {
  uid_t Uid = 0;
  gid_t Gid = 0;
  timespec ArchiveTime{};  // the directories' times, and a file's where its header has none
};

// `item` is that of a file node, ignored for a directory.
struct stat NodeAttributes(const MountTree& tree, std::uint32_t id, const ItemFacts& item, const MountOwner& owner);

// Inode numbers: FUSE's root is 1.
inline constexpr std::uint64_t InodeOf(std::uint32_t id) { return std::uint64_t{id} + 1; }
inline constexpr std::uint32_t NodeOf(std::uint64_t inode) { return static_cast<std::uint32_t>(inode - 1); }
