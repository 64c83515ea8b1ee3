// One of the large arrays of an LZ coder (trie pool, ring buffers, position
// marks), owned by the object that holds it and left uninitialised: every
// user reads only entries it has written for the current item (each says
// where), so clearing them would only fault in pages that are never read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

template <class T>
class ScratchArray {
 public:
  explicit ScratchArray(std::size_t count) : Data(std::make_unique_for_overwrite<T[]>(count)) {}
  // A copy of the first `count` entries of `from`, written or not: the copy
  // of a coder's state holds the same bytes wherever its reads may look.
  ScratchArray(const ScratchArray& from, std::size_t count) : ScratchArray(count) {
    std::copy_n(from.Data.get(), count, Data.get());
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;

  T* get() const { return Data.get(); }
  T& operator[](std::size_t index) const { return Data[index]; }

 private:
  std::unique_ptr<T[]> Data;
};
