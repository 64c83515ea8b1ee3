// Items of methods 2 and 3 written byte by byte into an archive and read by
// the real binary.
#include <gtest/gtest.h>

#include "LzTestSupport.h"
#include "streams/Crc32.h"
#include "support/RunBinary.h"

namespace {

void PutLe(std::string& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
}

struct Item {
  std::string Name;
  std::uint8_t Method;
  std::uint16_t DictSizeKb;
  Bytes Original;
  Bytes Packed;
};

// Archive header, then per item the 56-byte header (times 0, attributes
// 0x20), the name and the packed data.
std::string BuildArchive(const std::vector<Item>& items) {
  std::string archive = "ZOQ\xC6\xD2\xC1";
  PutLe(archive, 0, 2);
  for (const Item& item : items) {
    Crc32 fileCrc;
    fileCrc.Update(item.Original);
    std::string header;
    PutLe(header, 0, 2);                         // flags
    PutLe(header, 56 + item.Name.size(), 2);     // header size
    PutLe(header, item.Method, 1);
    PutLe(header, item.DictSizeKb, 2);
    PutLe(header, 3, 2);                         // format version
    PutLe(header, 0x20, 4);                      // attributes
    PutLe(header, 0, 24);                        // three times
    PutLe(header, item.Original.empty() ? 0 : fileCrc.GetDigest(), 4);
    PutLe(header, 2, 1);                         // host
    PutLe(header, item.Packed.size(), 4);
    PutLe(header, item.Original.size(), 4);
    PutLe(header, item.Name.size(), 2);
    header += item.Name;
    Crc32 headerCrc;
    headerCrc.Update(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
    PutLe(archive, headerCrc.GetDigest(), 4);
    archive += header;
    archive.append(item.Packed.begin(), item.Packed.end());
  }
  return archive;
}

Bytes Delta(const Bytes& bytes) {
  Bytes out(bytes.size());
  std::uint8_t previous = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(bytes[i] - previous);
    previous = bytes[i];
  }
  return out;
}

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
    Item delta = items[i];
    delta.Name = "D" + delta.Name;
    delta.Method = 3;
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
  items[0].Packed[20] ^= 0x10;
  WriteFileBytes(dir.Path() / "BAD.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "BAD.ZOQ"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 4);
  EXPECT_NE(test.Out.find("CRC error"), std::string::npos) << test.Out;
}

TEST(LzArchive, UnknownDictionarySizeIsRefused) {
  TempDir dir;
  std::vector<Item> items = {VectorItems()[0]};
  items[0].DictSizeKb = 32;
  WriteFileBytes(dir.Path() / "D32.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "D32.ZOQ"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 1);
  EXPECT_NE(test.Out.find("\nError:\nBad Dict Size"), std::string::npos) << test.Out;
}

}  // namespace
