// The console coders' progress steps: a percent of the item's size, never
// below the floor of adding (1000 bytes) or of extracting (10000 bytes).
#include <gtest/gtest.h>

#include <cstdint>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "commands/ConsoleItemCoders.h"
#include "common/RunSettings.h"

namespace {

TEST(ConsoleProgress, StepsAreAPercentWithAFloor) {
  const struct {
    std::uint32_t Total, Compress, Extract;
  } cases[] = {{0, 1000, 10000},
               {50000, 1000, 10000},
               {5000000, 50000, 50000},
               {99999, 1000, 10000},
               {100000000, 1000000, 1000000}};
  ArchiveWriter writer;
  ArchiveReader reader;
  ConsoleItemCompressor compressor(writer, gRunSettings);
  ConsoleItemExtractor extractor(reader, 2);
  for (const auto& c : cases) {
    EXPECT_EQ(compressor.GetProgressStep(c.Total), c.Compress) << c.Total;
    EXPECT_EQ(extractor.GetProgressStep(c.Total), c.Extract) << c.Total;
  }
}

}  // namespace
