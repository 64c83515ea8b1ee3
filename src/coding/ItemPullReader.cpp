#include "coding/ItemPullReader.h"

#include <algorithm>
#include <cstring>

#include "coding/ItemProgress.h"
#include "lz/LzDecoder.h"

namespace {

// The most a step decodes. The output window hands its bytes out in flushes
// of up to its whole size, so what waits untaken stays within one flush and
// one step whatever the item's size.
constexpr std::uint32_t kMaxPullStep = std::uint32_t{1} << 16;

}  // namespace

ItemPullReader::ItemPullReader(const ItemHeader& header, ItemDataInStream source)
    : Header(header),
      Source(std::move(source)),
      Step(std::min(ProgressStep(header.OriginalSize, kExtractProgressMinStep), kMaxPullStep)) {
  if (Header.FormatVersion != kFormatVersion || !HasDecoder(Header.Method)) {
    Outcome = kResultUnknownMethod;
    return;
  }
  if (UsesDictionary(Header.Method)) SetDictionarySize(Header.DictSizeKb, Params);
  // Room for the largest flush and one step at once, so the untaken bytes
  // never move to a larger buffer while the old one is still held.
  const std::uint64_t flush = UsesDictionary(Header.Method) ? std::uint64_t{Params.WindowSize} + kOutWindowExtra
                                                            : std::uint64_t{kCoderBufferSize};
  Pending.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(Header.OriginalSize, flush + kMaxPullStep)));
  Restart();
}

ItemPullReader::ItemPullReader(const ItemPullReader& from)
    : Header(from.Header),
      Source(from.Source),
      Params(from.Params),
      Step(from.Step),
      Sink(Pending, from.Sink),
      Stack(CopyDecoder(from.Header.Method, from.Stack, Sink, Source)),
      Decoded(from.Decoded),
      Delivered(from.Delivered),
      Outcome(from.Outcome) {
  // The same room as the original's, so that the untaken bytes never move.
  Pending.reserve(from.Pending.capacity());
  Pending.assign(from.Pending.begin() + static_cast<std::ptrdiff_t>(from.PendingStart), from.Pending.end());
}

std::size_t ItemPullReader::HeldBytes() const {
  return sizeof(ItemPullReader) + Pending.capacity() + DecoderHeldBytes(Header.Method, Stack);
}

// The coder goes before the filter it writes through.
void ItemPullReader::DropDecoder() {
  Stack.Coder.reset();
  Stack.Filter.reset();
}

void ItemPullReader::Restart() {
  if (Outcome == kResultUnknownMethod) return;
  DropDecoder();
  Source.Rewind();
  Pending.clear();
  PendingStart = 0;
  Sink.Reset();
  Stack = MakeDecoder(Header.Method, Sink, Source, Header.PackedSize, Header.OriginalSize, Params);
  Decoded = false;
  Delivered = 0;
  Outcome = kResultOk;
}

void ItemPullReader::Advance() {
  Decoder& decoder = *Stack.Coder;
  const std::uint32_t total = Header.OriginalSize;
  if (decoder.ProcessedSize < total) {
    const std::uint32_t before = decoder.ProcessedSize;
    decoder.SizeLimit = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::uint64_t{before} + Step));
    decoder.Code();
    // As the pipeline's loop: damage the decoder found, or a step without
    // progress, ends the item.
    if (decoder.Damaged || (decoder.ProcessedSize <= before && decoder.ProcessedSize < total)) {
      Outcome = kResultCrcError;
      DropDecoder();
      return;
    }
  }
  if (decoder.ProcessedSize < total) return;
  Stack.Finish();  // the window's last bytes
  DropDecoder();   // and its memory
  Decoded = true;
  // Stored data is the original bytes; any other packed size is damage.
  const bool sizesAgree = Header.Method != 0 || Header.PackedSize == Header.OriginalSize;
  if (!sizesAgree || Sink.Digest() != Header.FileCrc) Outcome = kResultCrcError;
}

CommandResult ItemPullReader::Take(std::uint8_t* out, std::uint64_t count, std::uint64_t& taken) {
  taken = 0;
  while (Outcome == kResultOk && taken < count) {
    if (PendingStart == Pending.size()) {
      Pending.clear();
      PendingStart = 0;
      if (Decoded) break;
      Advance();
      continue;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count - taken, Pending.size() - PendingStart));
    if (out != nullptr) std::memcpy(out + taken, Pending.data() + PendingStart, n);
    PendingStart += n;
    taken += n;
  }
  if (Outcome != kResultOk) {
    taken = 0;
    return Outcome;
  }
  Delivered += taken;
  return kResultOk;
}

CommandResult ItemPullReader::Read(std::span<std::uint8_t> buffer, std::size_t& got) {
  std::uint64_t taken = 0;
  const CommandResult result = Take(buffer.data(), buffer.size(), taken);
  got = static_cast<std::size_t>(taken);
  return result;
}

CommandResult ItemPullReader::Seek(std::uint64_t offset) {
  if (Outcome == kResultUnknownMethod) return Outcome;
  if (offset < Delivered || Outcome != kResultOk) Restart();
  std::uint64_t skipped = 0;
  return Take(nullptr, offset - Delivered, skipped);
}
