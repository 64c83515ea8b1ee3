// The console's progress reports of the item pipeline: a running percentage
// printed at the cursor and backspaced over, so the next column overwrites it.
#pragma once

#include <cstdint>
#include <string_view>

#include "coding/ItemCompressor.h"
#include "coding/ItemExtractor.h"

// The console's progress for "a": a running percentage at the cursor.
class ConsoleItemCompressor : public ItemCompressor {
 public:
  using ItemCompressor::ItemCompressor;
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t total) override { Total = total; }
  void OnSetCompleted(std::uint32_t done) override;
  void OnItemEnd(std::uint32_t) override {}
  // total / 100, at least 1000 bytes.
  std::uint32_t GetProgressStep(std::uint32_t total) override;

 private:
  std::uint32_t Total = 0;
};

// The console's progress for "e", "x" and "t".
class ConsoleItemExtractor : public ItemExtractor {
 public:
  using ItemExtractor::ItemExtractor;
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t total) override { Total = total; }
  void OnSetCompleted(std::uint32_t done) override;
  void OnItemEnd(std::uint32_t) override {}
  // total / 100, at least 10000 bytes.
  std::uint32_t GetProgressStep(std::uint32_t total) override;

 private:
  std::uint32_t Total = 0;
};
