// What the reads of one item share, across the files open on it: a small
// item decoded whole (its CRC checked before any byte is served), or the
// checkpoints of a large one, copies of a reader every CheckpointSpacing
// bytes to go on from when a read lies behind every open reader. Both are
// entries of the mount's budget, dropped when the cache is full and nobody
// is reading them. All of it is guarded by the budget's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "api/zoq.h"
#include "mount/CacheBudget.h"

class ItemCache {
 public:
  class Whole : public CacheBudget::Entry {
   public:
    enum class State { Empty, Loading, Ready };
    void Drop() override {
      Bytes = std::vector<std::uint8_t>();  // its memory too, not only its size
      Now = State::Empty;
    }
    State Now = State::Empty;
    std::vector<std::uint8_t> Bytes;
  };

  class Checkpoint : public CacheBudget::Entry {
   public:
    ~Checkpoint() override { zoq_reader_close(Reader); }
    void Drop() override {
      zoq_reader_close(Reader);
      Reader = nullptr;
    }
    zoq_reader* Reader = nullptr;  // at the checkpoint's offset; null once dropped
    bool Making = false;           // its reader is being copied
  };

  Whole Data;
  // The errno of a whole item that failed: every later read gives it at once.
  int Failure = 0;
  // How often the item was decoded whole.
  unsigned WholeDecodes = 0;

  // The checkpoint nearest before or at `offset` that holds a reader (the
  // dropped ones met on the way are forgotten), or null.
  Checkpoint* Before(std::uint64_t offset, std::uint64_t& at);
  // A new checkpoint at `offset` (none may be there yet): owned here.
  Checkpoint& Add(std::uint64_t offset, std::unique_ptr<Checkpoint> checkpoint);
  bool Has(std::uint64_t offset) const { return Checkpoints.count(offset) != 0; }
  // Forgets a checkpoint that holds nothing and that nobody uses.
  void Remove(std::uint64_t offset) { Checkpoints.erase(offset); }

 private:
  std::map<std::uint64_t, std::unique_ptr<Checkpoint>> Checkpoints;
};
