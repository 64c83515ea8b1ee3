#include "lz/LzDecoder.h"

#include <algorithm>

#include "lz/PositionLimits.h"

LzDecoder::LzDecoder(OutStream& sink, InStream& source, std::uint32_t packedSize, std::uint32_t originalSize,
                     const LzParams& params, ScratchShelf* shelf)
    : Params(params),
      Shelf(shelf),
      Window(sink, Params.WindowSize + kOutWindowExtra, shelf),
      Coder(source, packedSize),
      Marks(Params.WindowSize, shelf),
      Models(shelf != nullptr ? shelf->TakeModels(Params) : std::make_unique<LzModels>(Params)),
      OriginalSize(originalSize) {}

LzDecoder::LzDecoder(const LzDecoder& from, OutStream& sink, InStream& source)
    : Decoder(from),
      Params(from.Params),
      Window(from.Window, sink),
      Coder(from.Coder, source),
      State(from.State),
      Marks(from.Marks),
      Models(std::make_unique<LzModels>(*from.Models)),
      OriginalSize(from.OriginalSize) {}

std::size_t LzDecoder::HeldBytes() const {
  return sizeof(LzDecoder) + Window.Size() + Marks.TableBytes() + Models->HeldBytes() + kCoderBufferSize;
}

LzDecoder::~LzDecoder() {
  try {
    Window.Flush();
  } catch (...) {
    // The owner did not call Finish and the sink failed: nothing can report
    // it from a destructor.
  }
  if (Shelf != nullptr) Shelf->GiveModels(std::move(Models), Params);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOQ_UNDER_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZOQ_UNDER_THREAD_SANITIZER 1
#endif

// The loader picks the clone through a resolver that runs before the
// ThreadSanitizer runtime is set up, so that build keeps the one baseline loop.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(ZOQ_UNDER_THREAD_SANITIZER)
// One loop with every decoding step inlined, built for the baseline and for
// CPUs with AVX2, LZCNT and BMI2 (one-instruction counted shifts), picked by
// the loader once per process. 2026-12-25, 15 shared cores, medians of 7:
// 6 % off `t` of text, 2 % of a shared library.
__attribute__((flatten, target_clones("default", "arch=x86-64-v3")))
#endif
void LzDecoder::DecodeTokens(std::uint32_t limit) {
  // The registers stay in a local for the whole loop (DecoderRegisters.h);
  // a failing stream leaves the decoder unusable, so an exception need not
  // store them back.
  DecoderRegisters coder = Coder.Registers();
  while (ProcessedSize < limit) {
    // Bytes taken that its encoder cannot have written: the item claims more
    // than its packed data holds. Stop; the pipeline reports the item.
    if (coder.ReadPastEnd()) {
      Damaged = true;
      break;
    }
    DecodeToken(coder);
  }
  Coder.SetRegisters(coder);
}

void LzDecoder::Code() { DecodeTokens(std::min(SizeLimit, OriginalSize)); }

std::uint32_t LzDecoder::ClipLength(std::uint32_t length, std::uint32_t position) const {
  return std::min({length, kMaxMatchLength, OriginalSize - position});
}

void LzDecoder::DecodeToken(DecoderRegisters& coder) {
  LzState& s = State;
  LzModels& m = *Models;
  const std::uint32_t position = ProcessedSize;
  const std::uint32_t column = s.FlagColumn();
  if (m.MatchFlags[s.State][column].Decode(coder) == 0) {
    s.State = kLiteralNextState[s.State];
    const std::uint32_t byte = m.LiteralModels[s.LiteralContext].Decode(coder);
    s.AfterMatch = false;
    Window.Put(static_cast<std::uint8_t>(byte));
    s.LiteralContext = byte >> 5;
    Marks.Update(position, 0, 1);
    ProcessedSize = position + 1;
    return;
  }
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
  if (m.NewDistanceFlags[s.State][column].Decode(coder) == 0) {
    std::uint32_t repeat = 0;
    if (s.AfterMatch)
      repeat = 1 + m.RepTreeAfterMatch.Decode(coder);
    else if (m.RepZeroFlags[s.State].Decode(coder) != 0)
      repeat = 1 + m.RepTree.Decode(coder);
    Window.PrefetchSource(s.Reps[s.SlotOfRepeat(repeat)]);
    length = ClipLength(m.LengthModels[0].Decode(coder, 2, s.State), position);
    s.State = kRepNextState[s.State];
    distance = s.TakeRepeat(repeat);
  } else {
    distance = DecodeNewDistance(coder, position, length);
    s.PushDistance(distance);
  }
  const OutWindow::CopyEnds ends = Window.Copy(distance, length);
  s.LiteralContext = 8 + 8 * (ends.Next >> 4) + (ends.Last >> 5);
  s.AfterMatch = length != kMaxMatchLength;
  Marks.Update(position, distance, length);
  ProcessedSize = position + length;
}

std::uint32_t LzDecoder::DecodeNewDistance(DecoderRegisters& coder, std::uint32_t position, std::uint32_t& length) {
  LzState& s = State;
  LzModels& m = *Models;
  const std::uint32_t j = m.ClassModel.Decode(coder, ActiveClassCount(Params, position));
  const DistanceClass& c = Params.Classes[j];
  length = ClipLength(m.LengthModels[1 + j].Decode(coder, kMinMatchLength[j], s.State), position);
  s.State = kMatchNextState[s.State];
  // Only a damaged stream has a match at position 0, where no unit index of
  // class 0 is active yet: it copies from the initial zeros, coding nothing.
  if (position == 0) return c.Start;
  std::uint32_t unit = 0;
  if (position > c.HighStart && m.HighUnitFlags[j].Decode(coder) != 0)
    unit = c.Split + m.HighUnitModels[j].Decode(coder, HighUnitLimit(c, position));
  else
    unit = m.LowUnitModels[j].Decode(coder, LowUnitLimit(c, position));
  const std::uint32_t base = c.Start + unit * c.Unit;
  if (c.UnitBits == 0) return base;
  return base + DecodeLowBits(coder, c.UnitBits, length, position, base);
}

// The low part of a distance inside its unit: bits above the low 8 go as
// direct bits, the low 8 as a choice among the candidates weighted by the
// PositionMarks of their sources.
std::uint32_t LzDecoder::DecodeLowBits(DecoderRegisters& coder, std::uint32_t bits, std::uint32_t length,
                                       std::uint32_t position, std::uint32_t base) {
  std::uint32_t high = 0;
  if (bits > 8) {
    high = coder.DecodeDirectBits(bits - 8);
    base += 256 * high;
    bits = 8;
  }
  if (position <= base) return 256 * high;
  const std::uint32_t count = std::min(position, base + (1u << bits)) - base;
  Window.PrefetchCandidateSources(base);
  // One pass weighs the candidates and keeps block sums, which the search
  // for the target then walks.
  PositionMarks::Scan scan;
  Marks.Weigh(position, base, count, length, scan);
  if (scan.Total == 0) return 256 * high;
  const std::uint32_t target = coder.GetTarget(scan.Total);
  std::uint32_t below = 0;
  std::uint32_t weight = 0;
  const std::uint32_t k = PositionMarks::Find(scan, target, below, weight);
  coder.Decode(below, below + weight, scan.Total);
  return 256 * high + k;
}
