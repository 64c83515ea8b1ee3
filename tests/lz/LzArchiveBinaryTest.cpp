// Items of methods 2 and 3 written byte by byte into an archive and read by
// the real binary.
#include <gtest/gtest.h>

#include "support/ArchiveBytes.h"
#include "LzTestSupport.h"
#include "support/RunBinary.h"

namespace {

// Each vector becomes a method 2 item with a 2 KB dictionary, carrying its known packed bytes, so
// extraction is checked against data that LzPack did not produce here.
std::vector<Item> VectorItems() {
  std::vector<Item> items;
  for (const LzVector& v : LzVectors()) items.push_back({std::string(v.Name) + ".TXT", 2, 2, ToBytes(v.Text), v.Packed});
  return items;
}

TEST(LzArchive, VectorItemsExtractAndTest) {
  TempDir dir;
  std::vector<Item> items = VectorItems();
  // The same texts as method 3: the LZ stream of their byte differences.
  for (std::size_t i = 0, n = items.size(); i < n; ++i) {
    // A copy, not a reference: push_back below may reallocate the vector. The loop stops at n,
    // taken before it grows, so the added items are not processed again.
    Item delta = items[i];
    // The prefix keeps both versions of a text apart in the output directory.
    delta.Name = "D" + delta.Name;
    delta.Method = 3;
    // Only the packed bytes come from the differences; Original stays the plain text, which the
    // extracted file must equal.
    delta.Packed = LzPack(2, Delta(delta.Original));
    items.push_back(delta);
  }
  WriteFileBytes(dir.Path() / "VEC.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "VEC.ZOQ"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 0) << test.Out;
  const RunResult extract = RunZoq({"e", "VEC.ZOQ", "-oout"}, dir.Path());
  EXPECT_EQ(extract.ExitCode, 0) << extract.Out;
  for (const Item& item : items) {
    const std::string bytes = ReadFileBytes(dir.Path() / "out" / item.Name);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), item.Original) << item.Name;
  }
}

TEST(LzArchive, DamagedItemIsACrcError) {
  TempDir dir;
  std::vector<Item> items = {VectorItems()[5]};
  // One flipped bit inside the packed data; index 20 requires a vector of at least 21 packed
  // bytes.
  items[0].Packed[20] ^= 0x10;
  WriteFileBytes(dir.Path() / "BAD.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "BAD.ZOQ"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 4);
  EXPECT_NE(test.Out.find("CRC error"), std::string::npos) << test.Out;
}

TEST(LzArchive, UnknownDictionarySizeIsRefused) {
  TempDir dir;
  std::vector<Item> items = {VectorItems()[0]};
  // The packed bytes stay valid, so the dictionary size alone causes the refusal, with exit code 1
  // rather than the 4 of a CRC error.
  items[0].DictSizeKb = 32;
  WriteFileBytes(dir.Path() / "D32.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "D32.ZOQ"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 1);
  EXPECT_NE(test.Out.find("\nError:\nBad Dict Size"), std::string::npos) << test.Out;
}

}  // namespace
