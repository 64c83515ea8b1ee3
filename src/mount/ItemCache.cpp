/*
 * Walks the checkpoint map backwards from an offset to the nearest live reader, pruning dropped
 * entries on its way.
 */
#include "mount/ItemCache.h"

ItemCache::Checkpoint* ItemCache::Before(std::uint64_t offset, std::uint64_t& at) {
  auto next = Checkpoints.upper_bound(offset);
  while (next != Checkpoints.begin()) {
    auto found = std::prev(next);
    if (found->second->Reader != nullptr) {
      at = found->first;
      return found->second.get();
    }
    // Still being copied: it has no reader yet, but erasing it would destroy the object that is to
    // receive one.
    if (found->second->Making) {
      next = found;
    } else {
      next = Checkpoints.erase(found);
    }
  }
  return nullptr;
}

ItemCache::Checkpoint& ItemCache::Add(std::uint64_t offset, std::unique_ptr<Checkpoint> checkpoint) {
  return *(Checkpoints[offset] = std::move(checkpoint));
}
