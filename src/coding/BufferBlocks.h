// Byte buffers of the items that workers code ahead of the writer (packed
// data read ahead, recorded output), kept in blocks of one size that a run
// recycles. A block that an item gave back serves the next item, whichever
// thread codes it, so the run holds at most the blocks of the items ahead at
// their peak, instead of every worker thread's allocator keeping the freed
// buffers of its own items.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

inline constexpr std::size_t kBufferBlockSize = std::size_t{64} << 10;

// The bytes `size` bytes take in blocks.
constexpr std::uint64_t BlockBytes(std::uint64_t size) {
  return (size + kBufferBlockSize - 1) / kBufferBlockSize * kBufferBlockSize;
}

// The blocks of a run, shared by its threads. Blocks are made only when none
// is free and kept until the recycler goes.
class BlockRecycler {
 public:
  using Block = std::unique_ptr<std::uint8_t[]>;

  Block Take() {
    {
      std::lock_guard lock(Mutex);
      if (!Free.empty()) {
        Block block = std::move(Free.back());
        Free.pop_back();
        return block;
      }
      ++Made;
    }
    return std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBlockSize);
  }
  void Give(Block block) {
    std::lock_guard lock(Mutex);
    Free.push_back(std::move(block));
  }
  // Blocks made so far: the run's buffers never took more memory than this.
  std::size_t BlocksMade() const {
    std::lock_guard lock(Mutex);
    return Made;
  }

 private:
  mutable std::mutex Mutex;
  std::vector<Block> Free;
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
      : Recycler(other.Recycler), Blocks(std::move(other.Blocks)), Bytes(std::exchange(other.Bytes, 0)) {}
  BlockBuffer& operator=(BlockBuffer&& other) noexcept {
    if (this != &other) {
      Clear();
      Recycler = other.Recycler;
      Blocks = std::move(other.Blocks);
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
      const std::size_t used = Bytes % kBufferBlockSize;
      if (used == 0 && Bytes == Blocks.size() * kBufferBlockSize)
        Blocks.push_back(Recycler != nullptr ? Recycler->Take()
                                             : std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBlockSize));
      const std::size_t part = std::min(count, kBufferBlockSize - used);
      fill(std::span<std::uint8_t>(Blocks.back().get() + used, part));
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
    const std::size_t inBlock = offset % kBufferBlockSize;
    const std::size_t length = std::min({count, kBufferBlockSize - inBlock, Bytes - offset});
    return {Blocks[offset / kBufferBlockSize].get() + inBlock, length};
  }

  void Clear() {
    for (BlockRecycler::Block& block : Blocks) {
      if (Recycler != nullptr) Recycler->Give(std::move(block));
    }
    Blocks.clear();
    Bytes = 0;
  }

 private:
  BlockRecycler* Recycler;
  std::vector<BlockRecycler::Block> Blocks;
  std::size_t Bytes = 0;
};
