#include <gtest/gtest.h>

#include "support/CoderHarness.h"
#include "entropy/TotalReciprocals.h"

namespace {

TEST(ArithmeticEncoder, EmptyStreamFinishesWithOneByte) {
  EXPECT_EQ(EncodeWith([](ArithmeticEncoder&) {}), (Bytes{0x02}));
}

TEST(ArithmeticEncoder, DirectBitsOfZeroCountCodeNothing) {
  EXPECT_EQ(EncodeWith([](ArithmeticEncoder& coder) { coder.EncodeDirectBits(0xFFFF, 0); }), (Bytes{0x02}));
}

TEST(ArithmeticEncoder, SixteenDirectBitsAreTenThenSix) {
  const Bytes direct = EncodeWith([](ArithmeticEncoder& coder) { coder.EncodeDirectBits(0xB5A3, 16); });
  const Bytes chunks = EncodeWith([](ArithmeticEncoder& coder) {
    coder.Encode(0xB5A3 & 0x3FF, (0xB5A3 & 0x3FF) + 1, 1024);
    coder.Encode(0xB5A3 >> 10, (0xB5A3 >> 10) + 1, 64);
  });
  EXPECT_EQ(direct, chunks);
  DecodeWith(direct, [](ArithmeticDecoder& coder) { EXPECT_EQ(coder.DecodeDirectBits(16), 0xB5A3u); });
}

TEST(ArithmeticEncoder, BitsAboveTheCountAreIgnored) {
  EXPECT_EQ(EncodeWith([](ArithmeticEncoder& coder) { coder.EncodeDirectBits(0xFFF5, 3); }),
            EncodeWith([](ArithmeticEncoder& coder) { coder.EncodeDirectBits(0x0005, 3); }));
}

TEST(ArithmeticDecoder, DirectBitsOfZeroCountAreZero) {
  const Bytes packed = {0x02};
  DecodeWith(packed, [](ArithmeticDecoder& coder) { EXPECT_EQ(coder.DecodeDirectBits(0), 0u); });
}

struct Interval {
  std::uint32_t CumLow, CumHigh, Total;
};

// Random intervals of every kind of total, including counts of 1 out of 8192,
// round trip; this also walks through many buffer blocks.
TEST(ArithmeticCoder, RandomIntervalsRoundTrip) {
  std::mt19937 rng(7);
  std::vector<Interval> intervals;
  for (int i = 0; i < 300000; ++i) {
    std::uint32_t total = 1 + static_cast<std::uint32_t>(rng() % 8192);
    if (i % 3 == 0) total = 8192;
    const std::uint32_t low = static_cast<std::uint32_t>(rng() % total);
    const std::uint32_t high = i % 5 == 0 ? low + 1 : low + 1 + static_cast<std::uint32_t>(rng() % (total - low));
    intervals.push_back({low, high, total});
  }
  const Bytes packed = EncodeWith([&](ArithmeticEncoder& coder) {
    for (const Interval& v : intervals) coder.Encode(v.CumLow, v.CumHigh, v.Total);
  });
  EXPECT_GT(packed.size(), kCoderBufferSize);
  DecodeWith(packed, [&](ArithmeticDecoder& coder) {
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const Interval& v = intervals[i];
      const std::uint32_t target = coder.GetTarget(v.Total);
      ASSERT_GE(target, v.CumLow) << i;
      ASSERT_LT(target, v.CumHigh) << i;
      coder.Decode(v.CumLow, v.CumHigh, v.Total);
      ASSERT_GE(coder.GetHigh() - coder.GetLow() + 1, 0x2002) << i;
    }
  });
}

// Shift narrowing and division narrowing are the same arithmetic.
TEST(ArithmeticCoder, ShiftNarrowingEqualsDivision) {
  std::mt19937 rng(11);
  std::vector<Interval> intervals;
  for (int i = 0; i < 20000; ++i) {
    const auto low = static_cast<std::uint32_t>(rng() % 8192);
    intervals.push_back({low, low + 1 + static_cast<std::uint32_t>(rng() % (8192 - low)), 8192});
  }
  const Bytes divided = EncodeWith([&](ArithmeticEncoder& coder) {
    for (const Interval& v : intervals) coder.Encode(v.CumLow, v.CumHigh, v.Total);
  });
  const Bytes shifted = EncodeWith([&](ArithmeticEncoder& coder) {
    for (const Interval& v : intervals) coder.EncodeShift(v.CumLow, v.CumHigh, 13);
  });
  EXPECT_EQ(divided, shifted);
}

// A read past the packed size would throw from the memory stream; the
// decoder must feed itself instead, and trailing bytes must not matter.
TEST(ArithmeticDecoder, TrailingBytesDoNotChangeTheSymbols) {
  std::mt19937 rng(3);
  std::vector<std::uint32_t> values(5000);
  for (auto& v : values) v = static_cast<std::uint32_t>(rng() & 0x3FF);
  const Bytes packed = EncodeWith([&](ArithmeticEncoder& coder) {
    for (std::uint32_t v : values) coder.EncodeDirectBits(v, 10);
  });
  for (std::uint8_t fill : {0x00, 0xFF, 0x5A}) {
    Bytes longer = packed;
    longer.insert(longer.end(), 100, fill);
    MemoryInStream in(longer);
    {
      ArithmeticDecoder coder(in, static_cast<std::uint32_t>(longer.size()));
      for (std::uint32_t v : values) ASSERT_EQ(coder.DecodeDirectBits(10), v);
    }
    MemoryInStream exact(packed);
    {
      ArithmeticDecoder coder(exact, static_cast<std::uint32_t>(packed.size()));
      for (std::uint32_t v : values) ASSERT_EQ(coder.DecodeDirectBits(10), v);
    }
    EXPECT_EQ(exact.GetPosition(), packed.size());
  }
}

// Output leaves in blocks of 61440 and one final, possibly empty, Write.
TEST(ArithmeticEncoder, WritesWholeBlocksThenTheRest) {
  RecordingOutStream out;
  {
    ArithmeticEncoder coder(out);
    // Each 10-bit direct chunk adds 10 bits to the output.
    while (out.Sizes.empty()) coder.EncodeDirectBits(0x155, 10);
    EXPECT_EQ(out.Sizes, (std::vector<std::size_t>{kCoderBufferSize}));
  }
  ASSERT_EQ(out.Sizes.size(), 2u);
  EXPECT_LT(out.Sizes[1], 8u);
}

// The reciprocal of every total divides exactly up to 2^28, the largest
// product the coder forms (cum 8192 of a range of 2^15). The product with
// the reciprocal is never below n / total and is furthest above it at the
// last value of a quotient, the more so the larger n: so each total is
// checked at the ends of its topmost quotients, and the totals of the models
// at every product of a cum and a range that the coder can see.
TEST(TotalReciprocals, DivideExactlyUpToTheLargestProduct) {
  constexpr std::uint32_t kLargest = 1u << 28;
  EXPECT_EQ(DivideByTotal(kLargest, kFirstQuarter), kLargest / kFirstQuarter);
  for (std::uint32_t total = 1; total <= kFirstQuarter; ++total) {
    const std::uint32_t top = kLargest / total;
    for (std::uint32_t q = top - std::min(top, 16u); q <= top; ++q) {
      for (const std::uint32_t n : {q * total, q * total - 1}) {
        if (n > kLargest) continue;
        ASSERT_EQ(DivideByTotal(n, total), n / total) << n << " / " << total;
      }
    }
    for (std::uint32_t n = 0; n < 64; ++n) ASSERT_EQ(DivideByTotal(n, total), n / total) << n << " / " << total;
  }
  for (const std::uint32_t total : {2u, 3u, 4u, 5u, 8u, 10u, 36u, 48u, 60u, 96u, 120u, 1536u}) {
    for (std::uint32_t range = 0x2002; range <= 0x8000; ++range) {
      for (std::uint32_t cum = 0; cum <= total; cum += total > 120 ? 97 : 1)
        ASSERT_EQ(DivideByTotal(cum * range, total), cum * range / total) << cum << " x " << range << " / " << total;
    }
  }
}

// The renormalisation steps the bit-by-bit loop takes for [low, high].
std::uint32_t OneBitSteps(std::uint32_t low, std::uint32_t high) {
  std::uint32_t steps = 0;
  for (;; ++steps) {
    std::uint32_t offset = 0;
    if (low >= kHalf)
      offset = kHalf;
    else if (low >= kFirstQuarter && high < kThirdQuarter)
      offset = kFirstQuarter;
    else if (high >= kHalf)
      return steps;
    low = (low - offset) << 1;
    high = ((high - offset) << 1) | 1;
  }
}

// Every low, with every high near it (long runs of settled and underflow
// steps, down to low = high) and a spread of the others.
TEST(ArithmeticDecoder, SettlesInAsManyStepsAsTheOneBitLoop) {
  for (std::uint32_t low = 0; low <= kTopValue; ++low) {
    for (std::uint32_t high = low; high <= kTopValue; high += high - low < 64 ? 1 : 61)
      ASSERT_EQ(SettleSteps(low, high), OneBitSteps(low, high)) << low << " " << high;
    for (const std::uint32_t high :
         {kFirstQuarter - 1, kFirstQuarter, kHalf - 1, kHalf, kThirdQuarter - 1, kThirdQuarter, kTopValue}) {
      if (high >= low) {
        ASSERT_EQ(SettleSteps(low, high), OneBitSteps(low, high)) << low << " " << high;
      }
    }
  }
}

// The decoder's registers after every narrowing, step by step as the coder
// is defined: one settled bit at a time (lower half, upper half, or the
// middle half of an underflow), each stream byte read from its lowest bit,
// zeros past the end.
struct OneBitDecoder {
  explicit OneBitDecoder(const Bytes& input) : Input(input) {
    for (int i = 0; i < 15; ++i) Code = (Code << 1) | NextBit();
  }
  std::uint32_t NextBit() {
    if (BitsLeft == 0) {
      Byte = Position < Input.size() ? Input[Position] : 0;
      ++Position;
      BitsLeft = 8;
    }
    const std::uint32_t bit = Byte & 1;
    Byte >>= 1;
    --BitsLeft;
    return bit;
  }
  void Decode(std::uint32_t cumLow, std::uint32_t cumHigh, std::uint32_t total) {
    const std::uint32_t range = High - Low + 1;
    High = Low + range * cumHigh / total - 1;
    Low = Low + range * cumLow / total;
    for (;;) {
      std::uint32_t offset = 0;
      if (Low >= kHalf)
        offset = kHalf;
      else if (Low >= kFirstQuarter && High < kThirdQuarter)
        offset = kFirstQuarter;
      else if (High >= kHalf)
        break;
      Low -= offset;
      High -= offset;
      Code -= offset;
      Low <<= 1;
      High = (High << 1) | 1;
      Code = (Code << 1) | NextBit();
    }
  }
  const Bytes& Input;
  std::size_t Position = 0;
  std::uint32_t Byte = 0, BitsLeft = 0;
  std::uint32_t Low = 0, High = kTopValue, Code = 0;
};

// Any byte stream, also one no encoder made, and intervals from the widest
// to single counts out of 8192 (long runs of settled and underflow bits).
TEST(ArithmeticDecoder, RegistersFollowTheOneBitSteps) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const Bytes input = seed == 3 ? Bytes(4000, 0xFF) : RandomBytes(40000, seed);
    OneBitDecoder reference(input);
    std::mt19937 rng(seed);
    DecodeWith(input, [&](ArithmeticDecoder& coder) {
      for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(coder.GetCodeValue(), reference.Code) << i;
        std::uint32_t total = 1 + static_cast<std::uint32_t>(rng() % 8192);
        if (i % 4 == 0) total = 8192;
        const std::uint32_t target = coder.GetTarget(total);
        ASSERT_LT(target, total) << i;
        const bool narrow = i % 3 == 0;
        const std::uint32_t cumLow = narrow ? target : static_cast<std::uint32_t>(rng() % (target + 1));
        const std::uint32_t cumHigh =
            narrow ? target + 1 : target + 1 + static_cast<std::uint32_t>(rng() % (total - target));
        coder.Decode(cumLow, cumHigh, total);
        reference.Decode(cumLow, cumHigh, total);
        ASSERT_EQ(coder.GetLow(), reference.Low) << i;
        ASSERT_EQ(coder.GetHigh(), reference.High) << i;
      }
    });
  }
}

}  // namespace
