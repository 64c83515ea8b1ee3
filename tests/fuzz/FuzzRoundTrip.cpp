// In-memory round trip: arbitrary bytes are packed with a method and a
// dictionary size taken from the input, unpacked again, and must come back
// exactly. A difference, a stalled coder or a decoder that reads beyond the
// packed data aborts the run, so libFuzzer keeps it as a crash.
//
// Input layout: method selector, dictionary selector, then the data. The
// selector's bits 0-3 choose the dictionary size (modulo 9), bit 7 a small
// progress step, bits 4-6 a growth g: for g > 0 the data is repeated, each
// copy with one byte changed, to 1 KB << g (up to 128 KB): long inputs full
// of long near-matches, on which the match finders slide past the windows of
// up to 64 KB, while the fuzz input itself stays small.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "coding/ItemProgress.h"
#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "streams/MemoryStreams.h"

namespace {

class QuietProgress : public ItemProgress {
 public:
  explicit QuietProgress(std::uint32_t step) : Step(step) {}
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t) override {}
  void OnSetCompleted(std::uint32_t) override {}
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t) override { return Step; }

 private:
  std::uint32_t Step;
};

// The data repeated to `size` bytes; copy k has its byte k % n increased by
// k / n + 1, so that no two copies are the same.
std::vector<std::uint8_t> Grow(std::span<const std::uint8_t> data, std::size_t size) {
  std::vector<std::uint8_t> grown;
  if (data.empty()) return grown;
  grown.reserve(size);
  for (std::size_t copy = 0; grown.size() < size; ++copy) {
    const std::size_t start = grown.size();
    grown.insert(grown.end(), data.begin(), data.end());
    grown[start + copy % data.size()] += static_cast<std::uint8_t>(copy / data.size() + 1);
  }
  grown.resize(size);
  return grown;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "round trip: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t method = in.Byte() & 3;
  const std::uint8_t dictByte = in.Byte();
  const std::uint32_t growth = (dictByte >> 4) & 7;
  const std::vector<std::uint8_t> grown = growth == 0 ? std::vector<std::uint8_t>() : Grow(in.Rest(), 1024u << growth);
  const std::span<const std::uint8_t> original = growth == 0 ? in.Rest() : std::span<const std::uint8_t>(grown);
  const auto originalSize = static_cast<std::uint32_t>(original.size());
  // Small steps as well as whole-item steps: the coders must resume where a
  // step left them.
  QuietProgress progress((dictByte & 0x80) != 0 ? 1000u : 0xFFFFFFFFu);
  const LzParams params = LzParamsFor(kFuzzDictSizes[(dictByte & 0x0F) % 9]);

  MemoryOutStream packed;
  {
    MemoryInStream source(original);
    EncoderStack encoder = MakeEncoder(method, source, originalSize, packed, params);
    if (!encoder.Coder) Fail("no encoder");
    if (!RunCoder(*encoder.Coder, originalSize, progress)) Fail("encoder stalled");
    if (source.GetPosition() != original.size()) Fail("encoder did not read the whole input");
  }

  MemoryOutStream unpacked;
  {
    // The stream throws when the decoder reads past the packed data; a
    // decoder must never need to.
    MemoryInStream source(packed.Data);
    DecoderStack decoder =
        MakeDecoder(method, unpacked, source, static_cast<std::uint32_t>(packed.Data.size()), originalSize, params);
    if (!decoder.Coder) Fail("no decoder");
    if (!RunCoder(*decoder.Coder, originalSize, progress)) Fail("decoder stalled");
  }
  if (unpacked.Data.size() != original.size() || !std::equal(original.begin(), original.end(), unpacked.Data.begin()))
    Fail("unpacked bytes differ from the original");
  return 0;
}
