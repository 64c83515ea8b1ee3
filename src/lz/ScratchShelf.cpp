#include "lz/ScratchShelf.h"

#include <algorithm>
#include <utility>

// Room for every entry up front, so that giving back never allocates.
ScratchShelf::ScratchShelf() {
  Blocks.reserve(kMaxBlocks);
  Models.reserve(kMaxModelSets);
}
ScratchShelf::~ScratchShelf() = default;

std::unique_ptr<std::byte[]> ScratchShelf::TakeBlock(std::size_t bytes, std::size_t& heldBytes) {
  // The smallest kept block that fits and is at most twice the size asked
  // for: a small item's arrays do not take the large ones of the next item.
  auto best = Blocks.end();
  for (auto block = Blocks.begin(); block != Blocks.end(); ++block) {
    if (block->Bytes < bytes || block->Bytes / 2 > bytes) continue;
    if (best == Blocks.end() || block->Bytes < best->Bytes) best = block;
  }
  if (best == Blocks.end()) {
    // Blocks that wait for other sizes go first, oldest first, so that what
    // the shelf keeps and lends stays within its bound.
    DropOldest(bytes);
    std::unique_ptr<std::byte[]> data = std::make_unique_for_overwrite<std::byte[]>(bytes);
    heldBytes = bytes;
    LentBytes += bytes;
    return data;
  }
  std::unique_ptr<std::byte[]> data = std::move(best->Data);
  heldBytes = best->Bytes;
  BlockBytes -= best->Bytes;
  LentBytes += best->Bytes;
  Blocks.erase(best);
  return data;
}

void ScratchShelf::GiveBlock(std::unique_ptr<std::byte[]> block, std::size_t bytes) noexcept {
  if (!block) return;
  LentBytes -= std::min(LentBytes, bytes);
  if (LentBytes + bytes > kMaxBytes) return;
  if (Blocks.size() >= kMaxBlocks) {
    BlockBytes -= Blocks.front().Bytes;
    Blocks.erase(Blocks.begin());
  }
  DropOldest(bytes);
  Blocks.push_back(Block{bytes, std::move(block)});
  BlockBytes += bytes;
}

void ScratchShelf::DropOldest(std::size_t bytes) noexcept {
  while (!Blocks.empty() && LentBytes + BlockBytes + bytes > kMaxBytes) {
    BlockBytes -= Blocks.front().Bytes;
    Blocks.erase(Blocks.begin());
  }
}

bool ScratchShelf::SameShape(const LzParams& a, const LzParams& b) {
  if (a.ClassCount != b.ClassCount) return false;
  for (std::uint32_t j = 0; j < a.ClassCount; ++j)
    if (a.Classes[j].Split != b.Classes[j].Split || a.Classes[j].HighCount != b.Classes[j].HighCount) return false;
  return true;
}

std::vector<ScratchShelf::ModelSet>::iterator ScratchShelf::SetFor(const LzParams& params) {
  return std::find_if(Models.begin(), Models.end(), [&](const ModelSet& set) { return SameShape(set.Params, params); });
}

std::unique_ptr<LzModels> ScratchShelf::TakeModels(const LzParams& params) {
  const auto set = SetFor(params);
  if (set == Models.end() || set->Kept.empty()) return std::make_unique<LzModels>(params);
  std::unique_ptr<LzModels> models = std::move(set->Kept.back());
  set->Kept.pop_back();
  // Copying over tables of the same sizes: no allocation, and exactly the
  // values a new set starts with.
  *models = *set->Fresh;
  return models;
}

void ScratchShelf::GiveModels(std::unique_ptr<LzModels> models, const LzParams& params) noexcept {
  if (!models) return;
  // Out of memory for the fresh set or its list: the models are dropped,
  // and the next coder builds its own.
  try {
    auto set = SetFor(params);
    if (set == Models.end()) {
      ModelSet added{params, std::make_unique<LzModels>(params), {}};
      added.Kept.reserve(kMaxKeptModels);
      if (Models.size() >= kMaxModelSets) Models.erase(Models.begin());
      Models.push_back(std::move(added));
      set = Models.end() - 1;
    }
    if (set->Kept.size() < kMaxKeptModels) set->Kept.push_back(std::move(models));
  } catch (...) {
  }
}
