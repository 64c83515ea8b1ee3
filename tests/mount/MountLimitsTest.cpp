// The spacing of a large item's checkpoints and the size up to which items
// are decoded whole, at the defaults the man page states.
#include <gtest/gtest.h>

#include "mount/MountLimits.h"

namespace {

constexpr std::uint64_t kMb = std::uint64_t{1} << 20;

TEST(MountLimits, CheckpointsEvery8MbAndNoMoreThan32) {
  const MountLimits limits;
  const struct {
    std::uint64_t Size;
    std::uint64_t Spacing;
  } cases[] = {{17 * kMb, 8 * kMb},   {256 * kMb, 8 * kMb},      {256 * kMb + 1, 16 * kMb},
               {512 * kMb, 16 * kMb}, {512 * kMb + 1, 24 * kMb}, {4096 * kMb - 1, 128 * kMb}};
  for (const auto& c : cases) {
    EXPECT_EQ(limits.CheckpointSpacing(c.Size), c.Spacing) << c.Size;
    EXPECT_LE((c.Size - 1) / limits.CheckpointSpacing(c.Size), 32u) << c.Size;
  }
}

TEST(MountLimits, ItemsUpTo16MbOrAQuarterOfTheCacheAreDecodedWhole) {
  MountLimits limits;
  EXPECT_EQ(limits.WholeItemLimit(), 16 * kMb);
  limits.CacheBytes = 40 * kMb;
  EXPECT_EQ(limits.WholeItemLimit(), 10 * kMb);
  limits.CacheBytes = 1024 * kMb;
  EXPECT_EQ(limits.WholeItemLimit(), 16 * kMb);
}

}  // namespace
