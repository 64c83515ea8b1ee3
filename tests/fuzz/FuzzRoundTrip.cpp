// In-memory round trip: arbitrary bytes are packed with a method and a
// dictionary size taken from the input, unpacked again, and must come back
// exactly. A difference, a stalled coder or a decoder that reads beyond the
// packed data aborts the run, so libFuzzer keeps it as a crash.
//
// Input layout: method selector, dictionary selector, then the data. The
// method selector's bits 0-1 choose the method, bits 2-3 the threads (1 to
// 4), bit 4 a large item. The dictionary selector's bits 0-3 choose the
// dictionary size (modulo 9), bit 7 a small progress step, bits 4-6 a growth
// g: for g > 0 the data is repeated, each copy with one byte changed, to
// 1 KB << g (up to 128 KB): long inputs full of long near-matches, on which
// the match finders slide past the windows of up to 64 KB, while the fuzz
// input itself stays small. A large item is grown so to 256 KB, the size at
// which the matches of one item are found in parallel, with one of the
// dictionaries up to 64 KB (3 windows fit in it); with more than one thread
// its packed bytes must be those that one thread packs. Such an item takes
// seconds under the sanitizers (every thread counts coverage in the same
// counters), so with ZOQ_FUZZ_SMALL_ITEMS set in the environment the large
// bit is passed over: the bounded run of run.sh runs the large seeds once and
// grows only small items from them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "coding/ItemProgress.h"
#include "coding/MethodTable.h"
#include "coding/WorkerPool.h"
#include "lz/LzParams.h"
#include "lz/ParallelMatchFinder.h"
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

// A large item: the size at which one item's matches are found in parallel,
// with the first five dictionaries (2 to 64 KB), whose three windows fit.
constexpr std::size_t kLargeItem = 256u << 10;
constexpr unsigned kLargeItemDictionaries = 5;

// Packs `original` with `threads`.
std::vector<std::uint8_t> Pack(std::uint8_t method, std::span<const std::uint8_t> original, const LzParams& params,
                               std::uint32_t threads, ItemProgress& progress) {
  const auto originalSize = static_cast<std::uint32_t>(original.size());
  MemoryOutStream packed;
  {
    MemoryInStream source(original);
    // Every worker lent, whatever the load, so that the chunks really run
    // on other threads.
    std::optional<WorkerPool> workers;
    if (threads > 1) workers.emplace(threads, false);
    EncoderStack encoder = MakeEncoder(method, source, originalSize, packed, params, workers ? &*workers : nullptr);
    if (!encoder.Coder) Fail("no encoder");
    if (!RunCoder(*encoder.Coder, originalSize, progress)) Fail("encoder stalled");
    if (source.GetPosition() != original.size()) Fail("encoder did not read the whole input");
  }  // destroyed here: its last bytes are in `packed`
  return std::move(packed.Data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t methodByte = in.Byte();
  const std::uint8_t method = methodByte & 3;
  const std::uint32_t threads = 1 + ((methodByte >> 2) & 3);
  static const bool smallOnly = std::getenv("ZOQ_FUZZ_SMALL_ITEMS") != nullptr;
  const bool large = (methodByte & 0x10) != 0 && !smallOnly;
  const std::uint8_t dictByte = in.Byte();
  const std::uint32_t growth = (dictByte >> 4) & 7;
  const std::size_t grownSize = large ? kLargeItem : growth == 0 ? 0 : 1024u << growth;
  const std::vector<std::uint8_t> grown = grownSize == 0 ? std::vector<std::uint8_t>() : Grow(in.Rest(), grownSize);
  const std::span<const std::uint8_t> original = grownSize == 0 ? in.Rest() : std::span<const std::uint8_t>(grown);
  const auto originalSize = static_cast<std::uint32_t>(original.size());
  // Small steps as well as whole-item steps: the coders must resume where a
  // step left them.
  QuietProgress progress((dictByte & 0x80) != 0 ? 1000u : 0xFFFFFFFFu);
  const unsigned dictionaries = large ? kLargeItemDictionaries : 9;
  const LzParams params = LzParamsFor(kFuzzDictSizes[(dictByte & 0x0F) % dictionaries]);

  const std::vector<std::uint8_t> packedBytes = Pack(method, original, params, threads, progress);
  if (UsesDictionary(method) && FindsInParallel(originalSize, params.WindowSize, threads) &&
      Pack(method, original, params, 1, progress) != packedBytes)
    Fail("the threads packed other bytes than one thread");

  MemoryOutStream unpacked;
  {
    // The stream throws when the decoder reads past the packed data; a
    // decoder must never need to.
    MemoryInStream source(packedBytes);
    DecoderStack decoder =
        MakeDecoder(method, unpacked, source, static_cast<std::uint32_t>(packedBytes.size()), originalSize, params);
    if (!decoder.Coder) Fail("no decoder");
    if (!RunCoder(*decoder.Coder, originalSize, progress)) Fail("decoder stalled");
  }
  if (unpacked.Data.size() != original.size() || !std::equal(original.begin(), original.end(), unpacked.Data.begin()))
    Fail("unpacked bytes differ from the original");
  return 0;
}
