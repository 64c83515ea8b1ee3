// The item pipeline's progress hooks for the library: nothing is printed;
// the caller's progress function, when it set one, hears of every step
// (bytes done of the item's bytes) and may stop the work. The coders are
// driven in the same steps as the program drives them, so damage is found
// the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/ApiErrors.h"
#include "api/zoq.h"
#include "coding/ItemCompressor.h"
#include "coding/ItemExtractor.h"
#include "coding/ItemProgress.h"

// A caller's progress function and its argument; none by default.
struct ApiProgress {
  zoq_progress_fn Function = nullptr;
  void* User = nullptr;
  // Throws CallbackStopped when the function asks to stop.
  void Report(std::uint64_t done, std::uint64_t total) const {
    if (Function != nullptr && Function(User, done, total) != 0) throw CallbackStopped{};
  }
};

class ApiItemCompressor : public ItemCompressor {
 public:
  // `executor`: the threads lent to a large item's finding (null: none).
  ApiItemCompressor(ArchiveWriter& writer, const RunSettings& settings, const ApiProgress& progress,
                    TaskExecutor* executor = nullptr)
      : ItemCompressor(writer, settings, executor), Progress(progress) {}
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t total) override { Total = total; }
  void OnSetCompleted(std::uint32_t done) override { Progress.Report(done, Total); }
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t total) override { return ProgressStep(total, kCompressProgressMinStep); }

 private:
  const ApiProgress& Progress;
  std::uint32_t Total = 0;
};

class ApiItemExtractor : public ItemExtractor {
 public:
  ApiItemExtractor(ArchiveReader& reader, bool test, const ApiProgress& progress)
      : ItemExtractor(reader, test), Progress(progress) {}
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t total) override { Total = total; }
  void OnSetCompleted(std::uint32_t done) override { Progress.Report(done, Total); }
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t total) override { return ProgressStep(total, kExtractProgressMinStep); }

 private:
  const ApiProgress& Progress;
  std::uint32_t Total = 0;
};
