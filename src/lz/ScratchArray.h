// The large arrays of an LZ coder (trie pool, ring buffers, position marks),
// kept from one item to the next. Allocated afresh, each array of a small
// item would be mapped and faulted in page by page again; a tree of small
// files then spends more time in page faults than in its trie.
//
// The contents are never cleared: every user reads only entries it has
// written for the current item (each says where), so what an earlier item
// left behind cannot change a result. One spare block is kept per kind of
// array (Tag); only one LZ coder is live at a time, and an array built while
// another of its kind is live simply takes a block of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

enum class ScratchTag { TriePool, TrieNodeSlots, TrieLeafSlots, WindowRing, PositionMarks, OutWindow };

template <class T, ScratchTag Tag>
class ScratchArray {
 public:
  explicit ScratchArray(std::size_t count) {
    Spare& spare = TheSpare();
    if (spare.Data && spare.Count >= count) {
      Data = std::move(spare.Data);
      Count = spare.Count;
    } else {
      spare.Data.reset();
      Data = std::make_unique_for_overwrite<T[]>(count);
      Count = count;
    }
  }
  ~ScratchArray() {
    if (!Data) return;
    Spare& spare = TheSpare();
    spare.Data = std::move(Data);
    spare.Count = Count;
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;

  T* get() const { return Data.get(); }
  T& operator[](std::size_t index) const { return Data[index]; }

 private:
  struct Spare {
    std::unique_ptr<T[]> Data;
    std::size_t Count = 0;
  };
  static Spare& TheSpare() {
    static Spare spare;
    return spare;
  }

  std::unique_ptr<T[]> Data;
  std::size_t Count = 0;
};
