// The console's progress reports of the item pipeline: a running percentage
// printed at the cursor and backspaced over, so the next column overwrites it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "commands/ConsoleReport.h"
#include "coding/ItemCompressor.h"
#include "coding/ItemExtractor.h"

// Prints a percentage every hundredth of the item, but not more often than
// every kMinStep bytes.
template <class ItemCoder, std::uint32_t kMinStep>
class ConsoleItemProgress : public ItemCoder {
 public:
  using ItemCoder::ItemCoder;
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t total) override { Total = total; }
  void OnSetCompleted(std::uint32_t done) override { PrintProgress(done, Total); }
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t total) override { return std::max<std::uint32_t>(total / 100, kMinStep); }

 private:
  std::uint32_t Total = 0;
};

// "a" reports at least every 1000 bytes read.
inline constexpr std::uint32_t kCompressProgressMinStep = 1000;
using ConsoleItemCompressor = ConsoleItemProgress<ItemCompressor, kCompressProgressMinStep>;
// "e", "x" and "t" report at least every 10000 bytes written.
inline constexpr std::uint32_t kExtractProgressMinStep = 10000;
using ConsoleItemExtractor = ConsoleItemProgress<ItemExtractor, kExtractProgressMinStep>;
