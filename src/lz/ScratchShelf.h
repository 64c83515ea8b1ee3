// The large arrays and the models of the LZ coders that one thread codes
// with, item after item, kept between the items: a worker that codes
// thousands of small files would otherwise allocate its windows, position
// marks, finder tables and models anew for each file, and fault in their
// pages again each time the allocator gave them back to the system.
//
// The shelf holds only what no coder is using. A coder takes its arrays when
// it is built and puts them back when it is destroyed; while it codes they
// are its own. A block comes back with whatever its last user left in it,
// which is as good as fresh memory for a ScratchArray (its users read only
// what they wrote for the current item). Models come back reset to the
// state of new ones.
//
// A shelf belongs to one thread at a time; it is not locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lz/LzModels.h"
#include "lz/LzParams.h"

class ScratchShelf {
 public:
  ScratchShelf();
  ~ScratchShelf();
  ScratchShelf(const ScratchShelf&) = delete;
  ScratchShelf& operator=(const ScratchShelf&) = delete;

  // A block of at least `bytes` (one kept here that is not much larger, else
  // a new one), aligned for any array the coders keep.
  std::unique_ptr<std::byte[]> TakeBlock(std::size_t bytes, std::size_t& heldBytes);
  // Keeps `block` of `bytes` (as TakeBlock gave it) for a later TakeBlock;
  // the oldest blocks go when the shelf would hold more than kMaxBlocks, or
  // when what it holds and what its coders hold from it would pass
  // kMaxBytes.
  // Never throws: coders give back from their destructors.
  void GiveBlock(std::unique_ptr<std::byte[]> block, std::size_t bytes) noexcept;

  // Models for `params` in the state LzModels(params) builds.
  std::unique_ptr<LzModels> TakeModels(const LzParams& params);
  void GiveModels(std::unique_ptr<LzModels> models, const LzParams& params) noexcept;

  // Bytes of the blocks on the shelf (models not counted).
  std::size_t KeptBytes() const { return BlockBytes; }

  // Bounds on the blocks of a shelf: about what one encoder holds for a
  // worker's item (up to 4 MB) at the 1 MB dictionary (its ring, marks,
  // finder nodes and tables, up to 27 MB), so that a worker holds no more
  // than one such coder does, or than its coder of the moment; few enough
  // blocks that a search is short.
  static constexpr std::size_t kMaxBlocks = 16;
  static constexpr std::size_t kMaxBytes = std::size_t{28} << 20;

 private:
  struct Block {
    std::size_t Bytes = 0;
    std::unique_ptr<std::byte[]> Data;
  };
  // A set of models of one dictionary size: a fresh one to reset from, and
  // those given back.
  struct ModelSet {
    LzParams Params;
    std::unique_ptr<LzModels> Fresh;
    std::vector<std::unique_ptr<LzModels>> Kept;
  };
  // Drops the oldest blocks on the shelf until `bytes` more fit the bound.
  void DropOldest(std::size_t bytes) noexcept;
  static constexpr std::size_t kMaxModelSets = 2;
  // Models of `params` are of the set's shape: the same tables, of the same
  // sizes.
  static bool SameShape(const LzParams& a, const LzParams& b);
  std::vector<ModelSet>::iterator SetFor(const LzParams& params);
  static constexpr std::size_t kMaxKeptModels = 2;

  std::vector<Block> Blocks;     // oldest first
  std::size_t BlockBytes = 0;    // of the blocks on the shelf
  std::size_t LentBytes = 0;     // of the blocks taken and not yet given back
  std::vector<ModelSet> Models;  // oldest first
};
