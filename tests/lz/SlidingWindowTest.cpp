#include "lz/SlidingWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lz/ReferenceMatchFinder.h"
#include "streams/MemoryStreams.h"
#include "support/RecordingStreams.h"

namespace {

struct WindowCase {
  std::uint32_t Size;
  std::uint32_t WindowSize;
};

class SlidingWindowBytes : public ::testing::TestWithParam<WindowCase> {};

// Every byte from W + 1000 behind the cursor to the match limit ahead of it
// is the input's byte, across refills and wraps of the ring; the input is
// read exactly once, never past its end (the memory stream would throw).
TEST_P(SlidingWindowBytes, HoldsTheBytesAroundTheCursor) {
  const WindowCase& c = GetParam();
  const std::vector<std::uint8_t> data = MakeInput(InputKind::Random, c.Size, c.Size);
  RecordingInStream source(data);
  SlidingWindow window(source, c.Size, 252, c.WindowSize);
  const std::uint32_t behind = c.WindowSize + SlidingWindow::kKeptBehind;
  for (std::uint32_t position = 0; position < c.Size; ++position) {
    ASSERT_EQ(window.Position, position);
    const std::uint32_t ahead = std::min(252u, c.Size - position);
    const std::int32_t from = -static_cast<std::int32_t>(std::min(position, behind));
    // Every offset near the cursor and at the far end, a sample in between.
    std::int32_t wrong = 0;
    for (std::int32_t offset = from; offset < static_cast<std::int32_t>(ahead) && wrong == 0;
         offset += (offset < from + 300 || offset > -300) ? 1 : 97) {
      if (window.ByteAt(offset) != data[position + offset]) wrong = offset == 0 ? 1 : offset;
    }
    ASSERT_EQ(wrong, 0) << "at position " << position;
    // Forward reads through the mirror behind the ring's end.
    const std::uint8_t* s = window.Data() + window.Cursor;
    ASSERT_TRUE(std::equal(s, s + ahead, data.begin() + position)) << position;
    window.Advance();
  }
  std::size_t total = 0;
  for (std::size_t read : source.Sizes) total += read;
  EXPECT_EQ(total, c.Size);
  // The first read fills the ring; later refills come in blocks of almost
  // 64 KB (split in two at the ring's end).
  if (!source.Sizes.empty()) {
    EXPECT_EQ(source.Sizes[0], std::min<std::size_t>(c.Size, c.WindowSize + SlidingWindow::kRingExtra));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SlidingWindowBytes,
                         ::testing::Values(WindowCase{0, 2288}, WindowCase{1, 2288}, WindowCase{300, 2288},
                                           WindowCase{67824, 2288}, WindowCase{67825, 2288}, WindowCase{140000, 2288},
                                           WindowCase{90000, 16368}));

TEST(SlidingWindow, RefillsInBlocksOfAbout64K) {
  const std::uint32_t size = 400000;
  const std::vector<std::uint8_t> data(size, 1);
  RecordingInStream source(data);
  SlidingWindow window(source, size, 252, 2288);
  for (std::uint32_t i = 0; i < size; ++i) window.Advance();
  // Refills after the first: pieces of one refill sum to 65536 - 1000 - the
  // bytes still ahead, which is below 252.
  std::size_t refill = 0;
  std::vector<std::size_t> refills;
  for (std::size_t i = 1; i < source.Sizes.size(); ++i) {
    refill += source.Sizes[i];
    if (refill >= 64536 - 252 || i + 1 == source.Sizes.size()) {
      refills.push_back(refill);
      refill = 0;
    }
  }
  ASSERT_GE(refills.size(), 4u);
  for (std::size_t i = 0; i + 1 < refills.size(); ++i) {
    EXPECT_GT(refills[i], 64536u - 252u);
    EXPECT_LE(refills[i], 64536u);
  }
}

}  // namespace
