// Every coder keeps its whole state (arithmetic coder registers and buffer,
// LZ state, parameters, models, windows) in its own object: two encoders and
// two decoders alive at once, each driven a step at a time in turn with the
// others, give the same packed and unpacked bytes as one coder at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "streams/MemoryStreams.h"
#include "support/LzTestSupport.h"
#include "support/MethodPack.h"

namespace {

// Input points into the test parameter, which the fixture keeps for the whole test; the bytes
// aren't copied or owned here.
struct Side {
  const Bytes* Input;
  LzParams Params;
};

// Two unrelated inputs for one method, each with its own dictionary size, so that state shared
// between the coders would mix values that differ.
struct InterleaveCase {
  const char* Name;
  std::uint8_t Method;
  Bytes First;
  std::uint32_t FirstDictKb;
  Bytes Second;
  std::uint32_t SecondDictKb;
};

// Four pairs for each of three methods give 12 cases. The pairs differ in length and kind of data,
// so one coder runs out of input while the other still has work.
std::vector<InterleaveCase> Cases() {
  std::vector<InterleaveCase> cases;
  for (std::uint8_t method : {1, 2, 3}) {
    cases.push_back({"Text", method, TextLike(300000, 1), 1024, TextLike(250000, 2), 2});
    cases.push_back({"TextAndRandom", method, TextLike(200000, 3), 64, RandomBytes(90000, 4), 1024});
    cases.push_back({"SkewedAndShort", method, RandomBytes(150000, 5, 3), 8, TextLike(700, 6), 1024});
    // The empty side is never stepped, because its processed size 0 already equals its total. What
    // it packs to comes from Finish alone and must still match Pack.
    cases.push_back({"EmptyAndOneByte", method, Bytes{}, 2, Bytes{0x41}, 2});
  }
  return cases;
}

class InterleavedCoders : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(InterleavedCoders, GiveTheBytesOfOneCoderAtATime) {
  const InterleaveCase& c = GetParam();
  const std::array<Side, 2> sides = {
      {{&c.First, LzParamsFor(c.FirstDictKb)}, {&c.Second, LzParamsFor(c.SecondDictKb)}}};
  std::array<Bytes, 2> alone;
  // The reference is made before the interleaved coders exist, one side after the other.
  for (int i = 0; i < 2; ++i) alone[i] = Pack(c.Method, *sides[i].Input, sides[i].Params);

  // Both encoders live, in steps of different sizes, in turn.
  std::array<MemoryInStream, 2> sources = {MemoryInStream(*sides[0].Input), MemoryInStream(*sides[1].Input)};
  std::array<MemoryOutStream, 2> packed;
  std::array<std::uint32_t, 2> sizes{};
  {
    // The stacks live in an inner scope, while the streams they were given are declared outside
    // and so outlive them.
    std::array<EncoderStack, 2> encoders;
    for (int i = 0; i < 2; ++i) {
      sizes[i] = static_cast<std::uint32_t>(sides[i].Input->size());
      encoders[i] = MakeEncoder(c.Method, sources[i], sizes[i], packed[i], sides[i].Params);
    }
    const std::array<std::uint32_t, 2> steps = {7919, 3001};
    // The loop ends after a round in which neither coder had anything left to do.
    for (bool busy = true; busy;) {
      busy = false;
      for (int i = 0; i < 2; ++i) {
        Encoder& e = *encoders[i].Coder;
        if (e.ProcessedSize >= sizes[i]) continue;
        // SizeLimit is a position counted from the start of the input, not a step length. With
        // 300000 bytes and steps of 7919, the limits run 7919, 15838 and so on, and std::min cuts
        // the last one, 300922, down to 300000.
        e.SizeLimit = std::min(sizes[i], e.ProcessedSize + steps[i]);
        e.Code();
        busy = true;
      }
    }
    // Neither encoder is finished until both have taken their whole input, so the one that is done
    // first sits with its state pending while the other goes on.
    for (int i = 0; i < 2; ++i) encoders[i].Finish();
  }
  for (int i = 0; i < 2; ++i) EXPECT_EQ(packed[i].Data, alone[i]) << "encoder " << i;

  // Both decoders live, in turn.
  std::array<MemoryInStream, 2> packedIn = {MemoryInStream(packed[0].Data), MemoryInStream(packed[1].Data)};
  std::array<MemoryOutStream, 2> unpacked;
  {
    std::array<DecoderStack, 2> decoders;
    for (int i = 0; i < 2; ++i)
      decoders[i] = MakeDecoder(c.Method, unpacked[i], packedIn[i], static_cast<std::uint32_t>(packed[i].Data.size()),
                                sizes[i], sides[i].Params);
    // These steps differ from the encoders' steps, so decoding pauses at other positions than
    // encoding did.
    const std::array<std::uint32_t, 2> steps = {2503, 10007};
    for (bool busy = true; busy;) {
      busy = false;
      for (int i = 0; i < 2; ++i) {
        Decoder& d = *decoders[i].Coder;
        if (d.ProcessedSize >= sizes[i]) continue;
        d.SizeLimit = std::min(sizes[i], d.ProcessedSize + steps[i]);
        d.Code();
        // A fatal assertion leaves the test at once; a decoder that stopped advancing after damage
        // would otherwise keep the loop busy.
        ASSERT_FALSE(d.Damaged) << "decoder " << i;
        busy = true;
      }
    }
    for (int i = 0; i < 2; ++i) decoders[i].Finish();
  }
  for (int i = 0; i < 2; ++i) EXPECT_EQ(unpacked[i].Data, *sides[i].Input) << "decoder " << i;
}

// The method number is appended because the case names repeat for each method and test names must
// be unique, as in "TextMethod1" and "TextMethod2".
INSTANTIATE_TEST_SUITE_P(Methods, InterleavedCoders, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.Name) + "Method" + std::to_string(info.param.Method);
});

}  // namespace
