// The item pipeline's progress hooks for the library: it reports nothing,
// and drives the coders in the same steps as the program does, so damage is
// found the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "coding/ItemCompressor.h"
#include "coding/ItemExtractor.h"
#include "coding/ItemProgress.h"

class SilentItemCompressor : public ItemCompressor {
 public:
  using ItemCompressor::ItemCompressor;
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t) override {}
  void OnSetCompleted(std::uint32_t) override {}
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t total) override { return ProgressStep(total, kCompressProgressMinStep); }
};

class SilentItemExtractor : public ItemExtractor {
 public:
  using ItemExtractor::ItemExtractor;
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t) override {}
  void OnSetCompleted(std::uint32_t) override {}
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t total) override { return ProgressStep(total, kExtractProgressMinStep); }
};
