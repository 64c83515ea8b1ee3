// The console's progress reports of the item pipeline: a running percentage
// printed at the cursor and backspaced over, so the next column overwrites it.
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/ConsoleReport.h"
#include "coding/ItemCompressor.h"
#include "coding/ItemExtractor.h"
#include "coding/ItemProgress.h"

// Prints a percentage at every ProgressStep of the item.
template <class ItemCoder, std::uint32_t kMinStep>
class ConsoleItemProgress : public ItemCoder {
 public:
  using ItemCoder::ItemCoder;
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t total) override { Total = total; }
  void OnSetCompleted(std::uint32_t done) override { PrintProgress(done, Total); }
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t total) override { return ProgressStep(total, kMinStep); }

 private:
  std::uint32_t Total = 0;
};

using ConsoleItemCompressor = ConsoleItemProgress<ItemCompressor, kCompressProgressMinStep>;
using ConsoleItemExtractor = ConsoleItemProgress<ItemExtractor, kExtractProgressMinStep>;
