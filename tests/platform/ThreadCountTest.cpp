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

struct FreeRow {
  std::uint32_t Usable, Online, Runnable, Own, Free;
};

constexpr FreeRow kFreeRows[] = {
    {15, 15, 1, 1, 15},  // only the caller runs
    {15, 15, 5, 5, 15},  // only this process's threads run
    {15, 15, 12, 2, 5},  // ten others
    {15, 15, 40, 1, 0},  // more others than processors
    {2, 15, 8, 1, 1},    // held to two: its share of seven others is 0.93
    {2, 15, 4, 1, 2},    // its share of three is 0.4: none taken
    {4, 2, 3, 1, 2},     // a count of online processors below the usable is raised
    {8, 8, 0, 3, 8},     // a run queue read before this process's threads ran
};

TEST(ThreadCount, FreeProcessorsAreThoseOtherProcessesLeave) {
  for (const FreeRow& row : kFreeRows) {
    EXPECT_EQ(FreeProcessors(row.Usable, row.Online, row.Runnable, row.Own), row.Free)
        << row.Usable << " of " << row.Online << ", " << row.Runnable << " runnable, " << row.Own << " own";
  }
}

TEST(ThreadCount, TheMachineReportsAtLeastOneProcessor) {
  EXPECT_GE(UsableProcessorCount(), 1u);
  EXPECT_GT(PhysicalMemoryBytes(), 0u);
  // Where the system tells its run queue, this thread is in it.
  if (const std::optional<RunQueue> queue = SystemRunQueue()) {
    EXPECT_GE(queue->Online, 1u);
    EXPECT_GE(queue->Runnable, 1u);
  }
}

}  // namespace
