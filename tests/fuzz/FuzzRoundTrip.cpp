// In-memory round trip: arbitrary bytes are packed with a method and a
// dictionary size taken from the input, unpacked again, and must come back
// exactly. A difference, a stalled coder or a decoder that reads beyond the
// packed data aborts the run, so libFuzzer keeps it as a crash.
//
// Input layout: method selector, dictionary selector, then the data.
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

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "round trip: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t method = in.Byte() & 3;
  const std::uint8_t dictByte = in.Byte();
  const std::span<const std::uint8_t> original = in.Rest();
  const auto originalSize = static_cast<std::uint32_t>(original.size());
  // Small steps as well as whole-item steps: the coders must resume where a
  // step left them.
  QuietProgress progress((dictByte & 0x80) != 0 ? 1000u : 0xFFFFFFFFu);
  SetDictionarySize(kFuzzDictSizes[(dictByte & 0x7F) % 9]);

  MemoryOutStream packed;
  {
    MemoryInStream source(original);
    EncoderStack encoder = MakeEncoder(method, source, originalSize, packed);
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
        MakeDecoder(method, unpacked, source, static_cast<std::uint32_t>(packed.Data.size()), originalSize);
    if (!decoder.Coder) Fail("no decoder");
    if (!RunCoder(*decoder.Coder, originalSize, progress)) Fail("decoder stalled");
  }
  if (unpacked.Data.size() != original.size() ||
      !std::equal(original.begin(), original.end(), unpacked.Data.begin()))
    Fail("unpacked bytes differ from the original");
  return 0;
}
