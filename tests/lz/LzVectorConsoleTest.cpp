// The archive of the known method 2 streams (DictSizeKb 2) and of the same
// texts as method 3 items, through "t" and "x" of the real binary: the exact
// console lines, and the files.
#include <gtest/gtest.h>

#include "support/ArchiveBytes.h"
#include "LzTestSupport.h"
#include "archive/ConsoleText.h"
#include "support/RunBinary.h"

namespace {

// The known streams, then each text as method 3: the LZ stream of its byte
// differences, whose vectors are the ones of method 2 for a text of the
// same differences.
std::vector<Item> VectorArchiveItems() {
  std::vector<Item> items;
  for (const LzVector& v : LzVectors()) items.push_back({std::string(v.Name) + ".TXT", 2, 2, ToBytes(v.Text), v.Packed});
  for (const LzVector& v : LzVectors()) {
    Bytes original = ToBytes(v.Text);
    // Summing the text byte by byte gives data whose differences are the text.
    std::uint8_t sum = 0;
    for (auto& b : original) b = sum = static_cast<std::uint8_t>(sum + b);
    items.push_back({std::string("D") + v.Name + ".TXT", 3, 2, original, v.Packed});
  }
  return items;
}

// Every item is shorter than one progress step.
std::string Lines(const std::vector<Item>& items, const std::string& verb) {
  std::string text = Banner() + "Processing archive: VEC.ZOQ\n";
  std::uint32_t original = 0, packed = 0;
  for (const Item& item : items) {
    const auto size = static_cast<std::uint32_t>(item.Original.size());
    text += ReportLine(verb + " " + item.Name) + kColumnReturn + SizeColumn(size) +
            SizeColumn(static_cast<std::uint32_t>(item.Packed.size())) + "100%\b\b\b\b" + "  Ok\n";
    original += size;
    packed += static_cast<std::uint32_t>(item.Packed.size());
  }
  return text + Totals(static_cast<std::uint32_t>(items.size()), original, packed);
}

TEST(LzVectorArchive, TestsAndExtractsEveryItemOk) {
  const std::vector<Item> items = VectorArchiveItems();
  TempDir dir;
  WriteFileBytes(dir.Path() / "VEC.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "VEC"}, dir.Path());
  EXPECT_EQ(test.Out, Lines(items, "Testing"));
  EXPECT_EQ(test.ExitCode, 0);
  const RunResult extract = RunZoq({"x", "VEC"}, dir.Path());
  EXPECT_EQ(extract.Out, Lines(items, "Extracting"));
  EXPECT_EQ(extract.ExitCode, 0);
  for (const Item& item : items) {
    const std::string bytes = ReadFileBytes(dir.Path() / item.Name);
    EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == item.Original) << item.Name;
  }
}

}  // namespace
