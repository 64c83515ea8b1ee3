// Byte buffers of the items that workers code ahead of the writer (packed
// data read ahead, recorded output), kept in blocks that a run recycles. A
// block that an item gave back serves the next item, whichever thread codes
// it, so the run holds at most the blocks of the items ahead at their peak,
// instead of every worker thread's allocator keeping the freed buffers of
// its own items.
//
// A buffer's blocks grow: 4 KB, then 16 KB, then 64 KB each, so that the
// many small items of a tree take little (a 4 KB recording one block of
// 4 KB) and a large one is written back in pieces of 64 KB.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

inline constexpr std::array<std::size_t, 3> kBufferBlockSizes = {std::size_t{4} << 10, std::size_t{16} << 10,
                                                                 std::size_t{64} << 10};
inline constexpr std::size_t kBufferBlockSize = kBufferBlockSizes.back();

// The size class of a buffer's block `index`.
constexpr std::size_t BlockClass(std::size_t index) { return std::min(index, kBufferBlockSizes.size() - 1); }

// The bytes a buffer of `size` bytes takes in blocks.
constexpr std::uint64_t BlockBytes(std::uint64_t size) {
  std::uint64_t taken = 0;
  for (std::size_t index = 0; taken < size; ++index) taken += kBufferBlockSizes[BlockClass(index)];
  return taken;
}

// The blocks of a run, shared by its threads. Blocks are made only when none
// of their size is free, and kept until the recycler goes.
class BlockRecycler {
 public:
  using Block = std::unique_ptr<std::uint8_t[]>;

  Block Take(std::size_t sizeClass) {
    {
      std::lock_guard lock(Mutex);
      std::vector<Block>& free = Free[sizeClass];
      if (!free.empty()) {
        Block block = std::move(free.back());
        free.pop_back();
        return block;
      }
      Made += kBufferBlockSizes[sizeClass];
    }
    return std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBlockSizes[sizeClass]);
  }
  void Give(Block block, std::size_t sizeClass) {
    std::lock_guard lock(Mutex);
    Free[sizeClass].push_back(std::move(block));
  }
  // Bytes of the blocks made so far: the run's buffers never took more.
  std::size_t BytesMade() const {
    std::lock_guard lock(Mutex);
    return Made;
  }

 private:
  mutable std::mutex Mutex;
  std::array<std::vector<Block>, kBufferBlockSizes.size()> Free;
  std::size_t Made = 0;
};

// Bytes appended at the end, in blocks from a recycler (from the heap when it
// has none), given back when cleared or destroyed. Used by one thread at a
// time.
class BlockBuffer {
 public:
  explicit BlockBuffer(BlockRecycler* recycler = nullptr) : Recycler(recycler) {}
  ~BlockBuffer() { Clear(); }
  BlockBuffer(BlockBuffer&& other) noexcept
      : Recycler(other.Recycler),
        Blocks(std::move(other.Blocks)),
        Capacity(std::exchange(other.Capacity, 0)),
        Bytes(std::exchange(other.Bytes, 0)) {}
  BlockBuffer& operator=(BlockBuffer&& other) noexcept {
    if (this != &other) {
      Clear();
      Recycler = other.Recycler;
      Blocks = std::move(other.Blocks);
      Capacity = std::exchange(other.Capacity, 0);
      Bytes = std::exchange(other.Bytes, 0);
    }
    return *this;
  }

  std::size_t Size() const { return Bytes; }

  // Appends `count` bytes that `fill` writes into the spans it is given,
  // block by block, in order.
  template <class Fill>
  void AppendFilled(std::size_t count, Fill&& fill) {
    while (count > 0) {
      if (Bytes == Capacity) {
        const std::size_t sizeClass = BlockClass(Blocks.size());
        Blocks.push_back(Recycler != nullptr
                             ? Recycler->Take(sizeClass)
                             : std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBlockSizes[sizeClass]));
        Capacity += kBufferBlockSizes[sizeClass];
      }
      const std::span<std::uint8_t> room = Room(Bytes);
      const std::size_t part = std::min(count, room.size());
      fill(room.first(part));
      Bytes += part;
      count -= part;
    }
  }
  void Append(std::span<const std::uint8_t> bytes) {
    AppendFilled(bytes.size(), [&](std::span<std::uint8_t> block) {
      std::memcpy(block.data(), bytes.data(), block.size());
      bytes = bytes.subspan(block.size());
    });
  }

  // The bytes from `offset` on that lie in one block, at most `count`.
  std::span<const std::uint8_t> Piece(std::size_t offset, std::size_t count) const {
    const std::span<std::uint8_t> room = Room(offset);
    return room.first(std::min({count, room.size(), Bytes - offset}));
  }

  void Clear() {
    for (std::size_t index = 0; index < Blocks.size(); ++index) {
      if (Recycler != nullptr) Recycler->Give(std::move(Blocks[index]), BlockClass(index));
    }
    Blocks.clear();
    Capacity = 0;
    Bytes = 0;
  }

 private:
  // The block holding byte `offset`, from that byte to the block's end.
  std::span<std::uint8_t> Room(std::size_t offset) const {
    std::size_t index = 0;
    std::size_t start = 0;
    for (; index + 1 < kBufferBlockSizes.size(); ++index) {
      if (offset < start + kBufferBlockSizes[index]) break;
      start += kBufferBlockSizes[index];
    }
    if (index + 1 == kBufferBlockSizes.size()) {
      index += (offset - start) / kBufferBlockSize;
      start += (index - (kBufferBlockSizes.size() - 1)) * kBufferBlockSize;
    }
    const std::size_t size = kBufferBlockSizes[BlockClass(index)];
    return {Blocks[index].get() + (offset - start), size - (offset - start)};
  }

  BlockRecycler* Recycler;
  std::vector<BlockRecycler::Block> Blocks;
  std::size_t Capacity = 0;
  std::size_t Bytes = 0;
};
