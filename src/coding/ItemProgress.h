// The progress hooks through which the item pipeline reports while a coder
// runs, and the loop that drives a coder in steps between reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

class ItemProgress {
 public:
  virtual ~ItemProgress() = default;
  virtual void OnItemStart(std::string_view name) = 0;
  virtual void OnSetTotal(std::uint32_t total) = 0;
  virtual void OnSetCompleted(std::uint32_t done) = 0;
  virtual void OnItemEnd(std::uint32_t size) = 0;
  // How many more bytes a coder may process before the next report.
  virtual std::uint32_t GetProgressStep(std::uint32_t total) = 0;
};

// The step between two progress reports of an item of `total` bytes: a
// hundredth of the item, but never fewer than `minStep` bytes. Every front
// end drives the coders in these steps, so each finds damage at the same
// place.
inline std::uint32_t ProgressStep(std::uint32_t total, std::uint32_t minStep) { return std::max(total / 100, minStep); }
// Adding reports at least every 1000 bytes read.
inline constexpr std::uint32_t kCompressProgressMinStep = 1000;
// Extracting and testing report at least every 10000 bytes written.
inline constexpr std::uint32_t kExtractProgressMinStep = 10000;

template <class Coder>
bool FoundDamage(const Coder& coder) {
  if constexpr (requires { coder.Damaged; })
    return coder.Damaged;
  else
    return false;
}

// Runs `coder` (an Encoder or a Decoder) until it has processed `total`
// bytes, reporting after every step. False when a Code call made no progress:
// a coder that cannot advance (damaged input) must not hang the program.
// False too, at once, when a decoder found its data damaged; its work on the
// item is over then, so the report says 100 %, as for any item that decoded
// to a wrong CRC.
template <class Coder>
[[nodiscard]] bool RunCoder(Coder& coder, std::uint32_t total, ItemProgress& progress) {
  progress.OnSetTotal(total);
  const std::uint32_t step = progress.GetProgressStep(total);
  coder.SizeLimit = std::min(total, step);
  if (total == 0) return true;
  std::uint32_t done = coder.ProcessedSize;
  do {
    const std::uint32_t before = done;
    coder.Code();
    done = coder.ProcessedSize;
    if (FoundDamage(coder)) {
      progress.OnSetCompleted(total);
      return false;
    }
    if (done <= before && done < total) return false;
    progress.OnSetCompleted(std::min(done, total));
    // step + done never wraps past total: both are below 2^32 and the limit is
    // clipped to total.
    coder.SizeLimit = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::uint64_t{step} + done));
  } while (done < total);
  return true;
}
