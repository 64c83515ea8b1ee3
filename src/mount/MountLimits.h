// The bounds of what a mount holds and the sizes its reads are cut into;
// the man page states the defaults.
#pragma once

#include <cstddef>
#include <cstdint>

struct MountLimits {
  // Items decoded whole and checkpoints of larger ones, in all.
  std::size_t CacheBytes = std::size_t{128} << 20;
  // Decoders alive at once: items being decoded whole and the readers of
  // open large files.
  unsigned Decoders = 8;
  // Items up to this size are decoded whole, and their CRC checked, before
  // their first byte is served (never more than a quarter of the cache).
  std::uint32_t WholeItemBytes = std::uint32_t{16} << 20;
  // The decoded bytes each open large file keeps behind its reader, for the
  // reads the kernel sends out of order.
  std::uint32_t WindowBytes = std::uint32_t{1} << 20;
  // A large item gets a checkpoint every CheckpointSpacing(size) bytes.
  std::uint64_t MinCheckpointSpacing = std::uint64_t{8} << 20;
  std::uint32_t MaxCheckpoints = 32;

  std::uint32_t WholeItemLimit() const {
    const std::size_t quarter = CacheBytes / 4;
    return quarter < WholeItemBytes ? static_cast<std::uint32_t>(quarter) : WholeItemBytes;
  }
  // The least multiple of MinCheckpointSpacing that leaves no more than
  // MaxCheckpoints in the item: 8 MB up to 256 MB, 16 MB up to 512 MB, ...
  std::uint64_t CheckpointSpacing(std::uint64_t size) const {
    const std::uint64_t reach = MinCheckpointSpacing * MaxCheckpoints;
    const std::uint64_t units = size <= reach ? 1 : (size + reach - 1) / reach;
    return units * MinCheckpointSpacing;
  }
};
