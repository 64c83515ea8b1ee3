// How far past its packed data an arithmetic-coded decoder may read. An
// honest stream never makes its decoder take more than kDecoderReadAhead
// bytes past the packed size (and the tightest streams take exactly that
// many); an item that claims more bytes than its packed data can hold makes
// the decoder take more, and it then stops at once as damaged. (Such an
// item through "t" and "x": TestCommandTest, ForgedItem.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coding/MethodTable.h"
#include "entropy/ArithmeticDecoder.h"
#include "entropy/Method1Decoder.h"
#include "lz/LzDecoder.h"
#include "streams/MemoryStreams.h"
#include "support/ArchiveBytes.h"
#include "support/LzTestSupport.h"
#include "support/MethodPack.h"

namespace {

// Decodes `originalSize` bytes of `packed` in steps of 10000 bytes, as the
// pipeline does, stopping early when the decoder finds the damage.
struct Decoded {
  Bytes Out;  // method 3: the differences, before the delta filter
  std::uint32_t Taken = 0;
  bool Damaged = false;
};

template <class D>
Decoded Decode(const Bytes& packed, std::uint32_t originalSize,
               std::unique_ptr<D> (*make)(OutStream&, InStream&, std::uint32_t, std::uint32_t)) {
  MemoryInStream in(packed);  // a read past the packed data would throw
  CollectingOutStream out;
  Decoded result;
  {
    std::unique_ptr<D> decoder = make(out, in, static_cast<std::uint32_t>(packed.size()), originalSize);
    while (decoder->ProcessedSize < originalSize && !decoder->Damaged) {
      decoder->SizeLimit =
          originalSize - decoder->ProcessedSize < 10000 ? originalSize : decoder->ProcessedSize + 10000;
      decoder->Code();
    }
    decoder->Finish();
    result.Taken = decoder->PackedBytesTaken();
    result.Damaged = decoder->Damaged;
  }
  result.Out = out.Data;
  return result;
}

Decoded DecodeMethod(std::uint8_t method, const Bytes& packed, std::uint32_t originalSize, std::uint32_t dictKb) {
  if (method == 1) {
    return Decode<Method1Decoder>(packed, originalSize,
                                  [](OutStream& o, InStream& i, std::uint32_t p, std::uint32_t s) {
                                    return std::make_unique<Method1Decoder>(o, i, p, s);
                                  });
  }
  static LzParams params;
  params = LzParamsFor(dictKb);
  return Decode<LzDecoder>(packed, originalSize, [](OutStream& o, InStream& i, std::uint32_t p, std::uint32_t s) {
    return std::make_unique<LzDecoder>(o, i, p, s, params);
  });
}

// Short inputs of every length up to 300 (the end of the stream falls on
// every bit of its last byte), and long ones of several kinds.
std::vector<Bytes> Inputs() {
  std::vector<Bytes> inputs = {
      Bytes{},           Bytes(200000, 0), TextLike(300000, 1), RandomBytes(70000, 2), RandomBytes(130000, 3, 3),
      Bytes(61440, 0xAB)};
  for (std::uint32_t size = 1; size <= 300; size += 1) inputs.push_back(RandomBytes(size, size, size % 3 ? 256 : 4));
  for (std::uint32_t size = 1; size <= 3000; size += 97) inputs.push_back(TextLike(size, size));
  return inputs;
}

class HonestStream : public ::testing::TestWithParam<std::tuple<std::uint8_t, std::uint32_t>> {};

TEST_P(HonestStream, StaysWithinTheReadAheadAndTheTightestCaseIsReached) {
  const auto [method, dictKb] = GetParam();
  const LzParams params = LzParamsFor(dictKb);
  std::uint32_t mostPast = 0;
  for (const Bytes& input : Inputs()) {
    const Bytes packed = Pack(method, input, params);
    const auto size = static_cast<std::uint32_t>(input.size());
    const Decoded decoded = DecodeMethod(method, packed, size, dictKb);
    ASSERT_FALSE(decoded.Damaged) << "size " << size;
    ASSERT_EQ(decoded.Out, method == 3 ? Delta(input) : input) << "size " << size;
    ASSERT_LE(decoded.Taken, packed.size() + kDecoderReadAhead) << "size " << size;
    mostPast = std::max<std::uint32_t>(
        mostPast, decoded.Taken - std::min<std::uint32_t>(decoded.Taken, static_cast<std::uint32_t>(packed.size())));
  }
  // The bound is tight: some honest streams need every byte of it.
  EXPECT_EQ(mostPast, kDecoderReadAhead);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, HonestStream,
    ::testing::Values(std::make_tuple(std::uint8_t{1}, 1024u), std::make_tuple(std::uint8_t{2}, 2u),
                      std::make_tuple(std::uint8_t{2}, 1024u), std::make_tuple(std::uint8_t{3}, 64u)),
    [](const auto& info) {
      return "Method" + std::to_string(std::get<0>(info.param)) + "Dict" + std::to_string(std::get<1>(info.param));
    });

// A stream cut short, or an item claiming more bytes than its stream holds:
// the decoder stops as damaged soon after the end of the packed data,
// whatever the claimed size.
TEST(ClaimedSize, BeyondThePackedDataStopsTheDecoderSoon) {
  const Bytes text = TextLike(50000, 9);
  for (const std::uint8_t method : {1, 2, 3}) {
    const Bytes packed = Pack(method, text, LzParamsFor(1024));
    for (const std::uint32_t claimed : {70000u, 1000000u, 0xF0000000u}) {
      SCOPED_TRACE(std::to_string(method) + " claims " + std::to_string(claimed));
      const Decoded decoded = DecodeMethod(method, packed, claimed, 1024);
      EXPECT_TRUE(decoded.Damaged);
      // The LZ decoder checks before every token, which takes a few bytes at
      // most; method 1 every 1024 bytes decoded, which take at most about
      // as many packed bytes.
      EXPECT_GT(decoded.Taken, packed.size() + kDecoderReadAhead);
      EXPECT_LE(decoded.Taken, packed.size() + kDecoderReadAhead + (method == 1 ? 1100 : 8));
      EXPECT_GE(decoded.Out.size(), text.size());
      EXPECT_LT(decoded.Out.size(), text.size() + 64 * 1024);
    }
  }
}

}  // namespace
