#include "platform/ThreadCount.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

struct ParseRow {
  std::string_view Text;
  std::optional<std::uint32_t> Count;
};

constexpr ParseRow kParseRows[] = {
    {"1", 1u},
    {"8", 8u},
    {"256", 256u},
    {"015", 15u},
    {"0", std::nullopt},
    {"257", std::nullopt},
    {"1000", std::nullopt},
    {"", std::nullopt},
    {"-2", std::nullopt},
    {"+2", std::nullopt},
    {" 4", std::nullopt},
    {"4 ", std::nullopt},
    {"4x", std::nullopt},
    {"0x10", std::nullopt},
    {"2.5", std::nullopt},
};

TEST(ThreadCount, AcceptsOnlyWholeNumbersFromOneTo256) {
  for (const ParseRow& row : kParseRows) {
    EXPECT_EQ(ParseThreadCount(row.Text), row.Count) << '"' << row.Text << '"';
  }
}

struct DefaultRow {
  std::uint32_t Processors;
  std::uint64_t Memory;
  std::uint64_t PerThread;
  std::uint32_t Count;
};

constexpr std::uint64_t kMiB = 1 << 20;

constexpr DefaultRow kDefaultRows[] = {
    {15, 24 * 1024 * kMiB, 40 * kMiB, 15},  // memory is plenty
    {15, 400 * kMiB, 40 * kMiB, 2},         // a quarter of 400 MiB holds two
    {15, 100 * kMiB, 40 * kMiB, 1},         // never below one
    {0, 0, 40 * kMiB, 1},                   // nothing known
    {4, 0, 40 * kMiB, 4},                   // memory unknown: processors decide
    {1000, 1ull << 50, kMiB, 256},          // at most 256
};

TEST(ThreadCount, DefaultFollowsProcessorsWithinAQuarterOfMemory) {
  for (const DefaultRow& row : kDefaultRows) {
    EXPECT_EQ(DefaultThreadCount(row.Processors, row.Memory, row.PerThread), row.Count)
        << row.Processors << " processors, " << row.Memory << " bytes";
  }
}

TEST(ThreadCount, TheMachineReportsAtLeastOneProcessor) {
  EXPECT_GE(UsableProcessorCount(), 1u);
  EXPECT_GT(PhysicalMemoryBytes(), 0u);
}

}  // namespace
