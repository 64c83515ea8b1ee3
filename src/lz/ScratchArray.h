// One of the large arrays of an LZ coder (trie pool, ring buffers, position
// marks), owned by the object that holds it and left uninitialised: every
// user reads only entries it has written for the current item (each says
// where), so clearing them would only fault in pages that are never read.
// Built with a ScratchShelf, it takes its memory from the shelf and puts it
// back there when it is destroyed, holding whatever the last item left.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "lz/ScratchShelf.h"

template <class T>
class ScratchArray {
  // Blocks are raw bytes shared by arrays of every type: only types whose
  // objects bytes can stand for.
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T> &&
                std::is_trivially_copyable_v<T>);
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  explicit ScratchArray(std::size_t count, ScratchShelf* shelf = nullptr) : Shelf(shelf) {
    const std::size_t bytes = count * sizeof(T);
    if (shelf != nullptr) {
      Block = shelf->TakeBlock(bytes, BlockBytes);
    } else {
      Block = std::make_unique_for_overwrite<std::byte[]>(bytes);
      BlockBytes = bytes;
    }
    Items = std::launder(reinterpret_cast<T*>(Block.get()));
  }
  // A copy of the first `count` entries of `from`, written or not: the copy
  // of a coder's state holds the same bytes wherever its reads may look.
  ScratchArray(const ScratchArray& from, std::size_t count) : ScratchArray(count) {
    std::copy_n(reinterpret_cast<const std::byte*>(from.Items), count * sizeof(T), Block.get());
  }
  ScratchArray(ScratchArray&& from) noexcept
      : Shelf(from.Shelf), Block(std::move(from.Block)), BlockBytes(from.BlockBytes), Items(from.Items) {
    from.Items = nullptr;
  }
  ScratchArray& operator=(ScratchArray&& from) noexcept {
    if (this != &from) {
      Return();
      Shelf = from.Shelf;
      Block = std::move(from.Block);
      BlockBytes = from.BlockBytes;
      Items = from.Items;
      from.Items = nullptr;
    }
    return *this;
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  ~ScratchArray() { Return(); }

  T* get() const { return Items; }
  T& operator[](std::size_t index) const { return Items[index]; }

 private:
  void Return() {
    if (Shelf != nullptr && Block) Shelf->GiveBlock(std::move(Block), BlockBytes);
  }

  ScratchShelf* Shelf = nullptr;
  std::unique_ptr<std::byte[]> Block;
  std::size_t BlockBytes = 0;
  T* Items = nullptr;
};
