// A copy of an LZ decoder, taken anywhere in an item, decodes the rest
// exactly as the original does: the window's bytes (those not yet written
// too), the position marks, the models, the state and the arithmetic
// decoder's registers and block all travel, and nothing is shared.
#include <gtest/gtest.h>

#include "support/DecoderCopy.h"
#include "support/LzTestSupport.h"

namespace {

struct CopyCase {
  const char* Name;
  std::uint32_t DictKb;
  std::uint32_t Size;
  std::uint32_t CopyAt;  // where the original stands when copied
  std::uint32_t Step;    // the limit's steps, as a reader drives it
  bool Damaged;          // a packed byte after the copy point flipped
};

class LzDecoderCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(LzDecoderCopy, DecodesTheRestAsTheOriginal) {
  const CopyCase& c = GetParam();
  const Bytes input = TextLike(c.Size, c.Size + c.DictKb);
  Bytes packed = LzPack(c.DictKb, input);
  if (c.Damaged) packed[packed.size() * 3 / 4] ^= 0x10;
  const DecoderCopyRun run =
      RunAndCopy<LzDecoder>(packed, c.Size, c.CopyAt, c.Step, [&](OutStream& sink, InStream& source) {
        return std::make_unique<LzDecoder>(sink, source, static_cast<std::uint32_t>(packed.size()), c.Size,
                                           LzParamsFor(c.DictKb));
      });
  if (!c.Damaged) {
    EXPECT_EQ(run.Original, input);
  }
  EXPECT_EQ(run.CopyDamaged, run.OriginalDamaged);
  ASSERT_LE(run.WrittenAtCopy, run.Original.size());
  EXPECT_TRUE(run.Copy ==
              Bytes(run.Original.begin() + static_cast<std::ptrdiff_t>(run.WrittenAtCopy), run.Original.end()))
      << "the copy wrote " << run.Copy.size() << " bytes, the original " << run.Original.size() - run.WrittenAtCopy
      << " after the copy point";
}

// The window of dictionary 2 KB is 67584 bytes, of 64 KB 131072, of 1 MB
// 1114112: copies before, at and after the first flush of each, near and at
// the end (every byte decoded, the last ones still in the window).
INSTANTIATE_TEST_SUITE_P(Points, LzDecoderCopy,
                         ::testing::Values(CopyCase{"Fresh", 2, 200000, 0, 4096, false},
                                           CopyCase{"FirstToken", 2, 200000, 1, 4096, false},
                                           CopyCase{"BeforeTheFirstFlush", 2, 200000, 60000, 4096, false},
                                           CopyCase{"AfterTheFirstFlush", 2, 200000, 67700, 4096, false},
                                           CopyCase{"AfterSeveralWraps", 2, 200000, 150001, 997, false},
                                           CopyCase{"OneByteBeforeTheEnd", 2, 200000, 199999, 4096, false},
                                           CopyCase{"AtTheEnd", 2, 200000, 200000, 4096, false},
                                           CopyCase{"Dict64", 64, 400000, 250000, 65536, false},
                                           CopyCase{"Dict1024", 1024, 1500000, 1200000, 65536, false},
                                           CopyCase{"DamagedAfterTheCopy", 2, 200000, 60000, 4096, true},
                                           CopyCase{"DamagedDict1024", 1024, 1500000, 700000, 65536, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
