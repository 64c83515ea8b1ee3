// The working part of an arithmetic decoder: its interval, the code bits
// under it with the stream bits that follow, and the read position in the
// packed bytes, with every decoding operation. A small value: a loop that
// decodes for a while copies it into a local (ArithmeticDecoder::Registers)
// and stores it back once (SetRegisters), so that the compiler keeps it in
// machine registers across the models' stores, which it cannot tell apart
// from the members of an object. Its address must not reach a function that
// is not inlined; the one call out, for the next block, passes values only.
//
// The interval is kept as Low and Range (High = Low + Range - 1), the code
// value as its distance from Low (the offset), and the offset and the next
// stream bits together in one 64-bit word: the offset in the top 15 bits,
// then Fetched stream bits. Every renormalisation step doubles the offset
// and takes the next stream bit into it, so n steps are one shift of the
// word; narrowing subtracts from the top bits only.
//
// The symbol searches compare the offset with the interval's bounds instead
// of dividing for the target: with range = Range, the target
// floor(((offset + 1) x total - 1) / range) is at least c exactly when the
// offset is at least floor(range x c / total), the bound that narrowing
// gives c. (t >= c iff (offset + 1) x total - 1 >= c x range iff
// offset + 1 > c x range / total iff offset >= floor(c x range / total).)
// So a search that keeps the bounds of its candidates finds the symbol and
// has both ends of its interval without a division.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "entropy/ArithmeticInterval.h"
#include "entropy/PackedBlocks.h"
#include "entropy/TotalReciprocals.h"

// How many bytes past the end of a complete stream its decoder can fetch.
// Encoder and decoder shift their intervals by the same S steps. The encoder
// writes S bits for them (pending bits included), then Finish adds 2 (the
// deciding bit and one more pending bit) and pads with zeros to a byte:
// ceil((S + 2) / 8) bytes. The decoder holds 15 code bits ahead of its
// interval and fetches a byte when its first bit is needed: ceil((S + 15) / 8)
// bytes. The difference is largest for S + 2 = 8k: k bytes written, k + 2
// fetched. So a decoder that has fetched more than packed size + 2 bytes is
// decoding bytes its encoder never wrote: the item is damaged.
inline constexpr std::uint32_t kDecoderReadAhead = 2;

// The renormalisation steps of a narrowed interval [low, high] (low <= high
// <= kTopValue): the steps that shift a settled bit out of it, taken as one
// run. First every leading bit on which low and high agree (the lower or
// upper half), then every underflow step (low 01..., high 10...: the bit
// after the first difference leaves both and the difference stays). An
// underflow step never makes the halves agree again, so the two runs are the
// bit-by-bit loop. Counted at once: `below` marks the bits below the first
// difference, `underflow` the bits where low has a 1 and high a 0; the steps
// are the settled bits plus the leading run of underflow bits under the
// difference, which is the count of leading zeros of below & ~underflow less
// 17 (both shifted up by one over a sentinel 1, so that low = high counts 15
// steps and a run down to bit 0 counts 14).
// 2026-12-26: the two runs one after the other were about 20 dependent
// operations, these 8.
inline std::uint32_t SettleSteps(std::uint32_t low, std::uint32_t high) {
  const std::uint32_t differ = ((low ^ high) << 1) | 1;
  const std::uint32_t below = 0x7FFFFFFFu >> std::countl_zero(differ);
  const std::uint32_t underflow = (low & ~high) << 1;
  return static_cast<std::uint32_t>(std::countl_zero(below & ~underflow)) - 17;
}

class DecoderRegisters {
 public:
  // floor(range x cum / total) for the cums of one total: one multiplication
  // and a shift each (TotalReciprocals.h).
  struct ScaledTotal {
    std::uint64_t Factor;  // Range x the reciprocal of the total
    std::uint32_t Shift;
    std::uint32_t Bound(std::uint32_t cum) const { return static_cast<std::uint32_t>((cum * Factor) >> Shift); }
  };

  ScaledTotal Scale(std::uint32_t total) const {
    assert(total >= 1 && total <= kFirstQuarter);
    return {std::uint64_t{Range} * kTotalReciprocals[total], ReciprocalShift(total)};
  }

  // The interval's width, High - Low + 1 (0x2002..0x8000 between operations).
  std::uint32_t GetRange() const { return Range; }

  // The code value's distance from Low, below Range.
  std::uint32_t Offset() const { return static_cast<std::uint32_t>(Code >> kStreamBits); }

  // Narrows to [Low + lowBound, Low + highBound - 1], bounds that a search
  // found around the offset (lowBound <= offset < highBound <= Range).
  void Narrow(std::uint32_t lowBound, std::uint32_t highBound) {
    assert(lowBound <= Offset() && Offset() < highBound && highBound <= Range);
    Code -= std::uint64_t{lowBound} << kStreamBits;
    Settle(Low + lowBound, highBound - lowBound);
  }

  // A binary decision whose 0 is the first `step` values of the interval
  // (0 < step < Range): the bit and the narrowing in one, without a branch
  // on the bit, which is often as good as random.
  // Masks, not selects: the compiler made branches of those, and they
  // mispredicted on a third of the literal bits (2026-12-26, cachegrind).
  std::uint32_t DecodeStep(std::uint32_t step) {
    const std::uint32_t one = Offset() >= step ? 1 : 0;
    const std::uint32_t taken = step & (0u - one);  // what a 1 takes off the bottom
    Code -= std::uint64_t{taken} << kStreamBits;
    // A 1 keeps Range - step: step + (Range - 2 x step), modulo 2^32.
    Settle(Low + taken, step + ((Range - 2 * step) & (0u - one)));
    return one;
  }

  // A binary decision whose 0 is [0, p0) of 2^totalBits.
  std::uint32_t DecodeBit(std::uint32_t p0, std::uint32_t totalBits) { return DecodeStep((Range * p0) >> totalBits); }

  // A binary decision whose 0 is [0, zeros) of total.
  std::uint32_t DecodeBinary(std::uint32_t zeros, std::uint32_t total) {
    return DecodeStep(DivideByTotal(Range * zeros, total));
  }

  // The cumulative count 0..total-1 that the code value points at, for a
  // caller that searches by count (one division).
  std::uint32_t GetTarget(std::uint32_t total) const { return ((Offset() + 1) * total - 1) / Range; }

  // Removes the interval [cumLow, cumHigh) of total that holds the target,
  // narrowing exactly as the encoder did.
  void Decode(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t total) {
    Narrow(DivideByTotal(Range * cumLow, total), DivideByTotal(Range * cumHigh, total));
  }

  // The same for a total of 2^totalBits: the quotients are shifts.
  void DecodeShift(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t totalBits) {
    Narrow((Range * cumLow) >> totalBits, (Range * cumHigh) >> totalBits);
  }

  // Inverse of ArithmeticEncoder::EncodeDirectBits; bitCount 0..16.
  std::uint32_t DecodeDirectBits(std::uint32_t bitCount) {
    std::uint32_t result = 0;
    for (std::uint32_t shift = 0; shift < bitCount;) {
      const std::uint32_t n = bitCount - shift < 10 ? bitCount - shift : 10;
      const std::uint32_t v = GetTarget(1u << n);
      DecodeShift(v, v + 1, n);
      result |= v << shift;
      shift += n;
    }
    return result & 0xFFFF;
  }

  // Bytes of the packed stream taken so far, counting the zeros fed past
  // the byte limit: those whose first bit has been needed. Bytes fetched
  // whole but not yet needed are not counted.
  std::uint32_t BytesConsumed() const { return BlockStart + Position - Fetched / 8; }
  // True once more bytes were taken than a complete stream of the byte
  // limit can make its decoder take (kDecoderReadAhead).
  bool ReadPastEnd() const { return BytesConsumed() > ByteLimit + kDecoderReadAhead; }

  // The registers, for tests that follow the interval.
  std::uint32_t GetLow() const { return Low; }
  std::uint32_t GetHigh() const { return Low + Range - 1; }
  std::uint32_t GetCodeValue() const { return Low + Offset(); }

 protected:
  DecoderRegisters() = default;

  // Takes the first block and loads the first 15 code bits.
  void Start(PackedBlocks& blocks, std::uint32_t byteLimit) {
    Blocks = &blocks;
    ByteLimit = byteLimit;
    Bytes = blocks.Next();
    Code = std::uint64_t{Bytes[0]} << 56 | std::uint64_t{Bytes[1]} << 48;
    Position = 2;
    Fetched = 16 - kOffsetBits;
    Fetch();
  }

  // Points the registers of a copy at the copy's own blocks, which hold the
  // same current block as the original's.
  void Rebind(PackedBlocks& blocks) {
    Blocks = &blocks;
    Bytes = blocks.Current();
  }

 private:
  static constexpr std::uint32_t kOffsetBits = 15;
  static constexpr std::uint32_t kStreamBits = 64 - kOffsetBits;  // below the offset
  // The most steps one renormalisation takes (a range of 1 grows to 2^15).
  static constexpr std::uint32_t kMostSteps = 15;

  // Renormalises the narrowed interval [low, low + range - 1]: every step
  // doubles the range and the offset, and Low keeps its bits below the top
  // one, which is 0 once the halves differ.
  void Settle(std::uint32_t low, std::uint32_t range) {
    assert(range >= 1 && low + range - 1 <= kTopValue);
    const std::uint32_t steps = SettleSteps(low, low + range - 1);
    Low = (low << steps) & (kHalf - 1);
    Range = range << steps;
    Code <<= steps;
    Fetched -= steps;
    if (Fetched < kMostSteps) Fetch();
  }

  // Tops the stream bits up to more than kMostSteps: whole bytes from one
  // 64-bit load inside the block; byte by byte near its end, taking the
  // next block only when its first byte is needed. The load may also put
  // bits of a byte it does not count below them; the next fetch writes the
  // same bits there again.
  void Fetch() {
    if (Position + 8 <= kCoderBufferSize) {
      std::uint64_t next = 0;
      std::memcpy(&next, Bytes + Position, 8);
      if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
      Code |= next >> (kOffsetBits + Fetched);
      const std::uint32_t whole = (kStreamBits - Fetched) / 8;
      Position += whole;
      Fetched += 8 * whole;
      return;
    }
    while (Fetched < kMostSteps) {
      if (Position == kCoderBufferSize) {
        Bytes = Blocks->Next();
        BlockStart += kCoderBufferSize;
        Position = 0;
      }
      Code |= std::uint64_t{Bytes[Position++]} << (kStreamBits - 8 - Fetched);
      Fetched += 8;
    }
  }

  std::uint32_t Low = 0;
  std::uint32_t Range = kTopValue + 1;
  std::uint64_t Code = 0;               // the offset in the top 15 bits, then Fetched stream bits
  std::uint32_t Fetched = 0;            // kMostSteps or more between operations
  std::uint32_t Position = 0;           // of the next byte to fetch, in the block
  std::uint32_t BlockStart = 0;         // stream offset of the block's first byte
  std::uint32_t ByteLimit = 0;          // the packed size
  const std::uint8_t* Bytes = nullptr;  // the block, bits of each byte reversed
  PackedBlocks* Blocks = nullptr;
};
