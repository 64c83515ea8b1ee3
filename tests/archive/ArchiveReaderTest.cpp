// Walking archives, good and damaged: the reader must stop every damaged
// header with "Bad archive file header" and never read outside the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "support/ArchiveSamples.h"
#include "common/Exceptions.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace {

// The fixture writes a fresh three-item archive for each test and keeps its bytes in image and the
// item start offsets in offsets. Damage tests change a copy of image, write it back with Store and
// walk it with a new reader, expecting either the bad header exception or a normal end. The walk
// itself checks headers and names but not packed data, so data faults show up only when a test
// reads or copies an item. The parameterized cases and the two tests of a bare ArchiveReader at
// the end cover inconsistent sizes, short files and a missing one.
class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With 56-byte headers the items start at 8, 74 and 144, and the file ends at 210. The second
    // item, for example, takes 56 + 9 name bytes + 5 data bytes = 70.
    offsets = WriteSampleArchive(Arc(), {{"A.TXT", "alpha"}, {"SUB\\B.TXT", "beta!"}, {"C.DOC", "gamma"}});
    image = ReadFileBytes(Arc());
  }
  std::filesystem::path Arc() const { return dir.Path() / "ARC.ZOQ"; }
  void Store(const std::string& bytes) const { WriteFileBytes(Arc(), bytes); }
  // Walks the whole archive with NextItem; true when it ended normally.
  void WalkAll(MaskList& masks) {
    // The reader is local, so it is gone even when the walk throws, and the next Store can write
    // the file again.
    ArchiveReader reader;
    reader.Open(masks, Arc().string());
    ASSERT_TRUE(reader.IsArchive());
    while (reader.NextItem() != 0) {
    }
  }
  static void ExpectBadHeader(const std::function<void()>& walk) {
    try {
      walk();
      // ADD_FAILURE records the failure without throwing. An exception of another type is not
      // caught here and fails the test by itself.
      ADD_FAILURE() << "no error";
    } catch (const TTMyExceptionCodeMessage& e) {
      EXPECT_EQ(e.Code, 4);
      EXPECT_EQ(e.Message, "Bad archive file header");
    }
  }

  TempDir dir;
  std::vector<std::uint32_t> offsets;
  // Undamaged bytes of the archive. Tests copy them before changing anything, so each damage
  // stands alone.
  std::string image;
};

TEST_F(ArchiveReaderTest, MasksSelectByNamePart) {
  MaskList masks;
  masks.AddMask("*.TXT");
  ArchiveReader reader;
  reader.Open(masks, Arc().string());
  ASSERT_TRUE(reader.IsArchive());
  std::vector<std::string> names;
  while (reader.NextMatchingItem() == 1) names.push_back(reader.Name());
  // The mask is matched against B.TXT alone, while Name() still gives the path with its directory.
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "SUB\\B.TXT"}));
  reader.Close();  // opens are exclusive

  ArchiveReader again;
  again.Open(masks, Arc().string());
  std::vector<int> results;
  for (int r; (r = again.NextItem()) != 0;) results.push_back(r);
  // NextItem returns 1 for an item the masks select, 2 for one they do not, and 0 at the end.
  // NextMatchingItem above steps over the 2s.
  EXPECT_EQ(results, (std::vector<int>{1, 1, 2}));
}

TEST_F(ArchiveReaderTest, ReadsThePackedDataOfEachItem) {
  MaskList masks;
  masks.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(masks, Arc().string());
  ASSERT_EQ(reader.NextItem(), 1);
  ASSERT_EQ(reader.NextItem(), 1);
  EXPECT_EQ(reader.BaseName(), "B.TXT");
  // The size of the buffer decides how much ReadBytes reads, so it is set from PackedSize, 5 here.
  std::string data(reader.PackedSize(), '\0');
  reader.ReadBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
  EXPECT_EQ(data, "beta!");
  EXPECT_FALSE(reader.ReachedEnd());
  EXPECT_EQ(reader.FileCrc(), CrcOf("beta!"));
}

TEST_F(ArchiveReaderTest, EveryByteFromHeaderCrcToNameEndIsGuarded) {
  MaskList masks;
  masks.AddMask("*.*");
  // Second item: header and name ('SUB\B.TXT').
  const std::uint32_t start = offsets[1];
  // This covers 56 + 9 = 65 bytes, offsets 74 to 138, with one flipped bit in a fresh copy each
  // time.
  for (std::uint32_t at = start; at < start + kItemHeaderSize + 9; ++at) {
    std::string damaged = image;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
    Store(damaged);
    ExpectBadHeader([&] { WalkAll(masks); });
  }
}

TEST_F(ArchiveReaderTest, APackedByteIsNotAHeaderError) {
  MaskList masks;
  masks.AddMask("*.*");
  std::string damaged = image;
  // Offset 74 + 56 + 9 = 139 is the first byte of packed data, just behind the guarded range.
  damaged[offsets[1] + kItemHeaderSize + 9] ^= 0x01;
  Store(damaged);
  EXPECT_NO_THROW(WalkAll(masks));
}

TEST_F(ArchiveReaderTest, DamageStopsTheWalkEvenForItemsTheFilterSkips) {
  std::string damaged = image;
  // Byte 20 lies in CreationTime, which does not steer the walk, so only the header's CRC can
  // reveal the change.
  damaged[offsets[1] + 20] ^= 0x01;
  Store(damaged);
  MaskList masks;
  masks.AddMask("*.DOC");
  ArchiveReader reader;
  reader.Open(masks, Arc().string());
  // Only C.DOC matches, but the walk has to pass the damaged second header to get there.
  ExpectBadHeader([&] { reader.NextMatchingItem(); });
}

// Headers that are inconsistent although their CRC matches.
struct HeaderCase {
  const char* Label;
  std::uint32_t Truncate;  // archive length to keep, 0 = whole
  int Item;                // item whose header is patched, -1 = none
  // Called only when Item is not negative, so the two truncation cases can leave it null.
  std::function<void(ItemHeader&)> Change;
};

class ReaderDamageTest : public ArchiveReaderTest, public ::testing::WithParamInterface<int> {};

const std::vector<HeaderCase>& DamageCases() {
  static const std::vector<HeaderCase> cases = {
      {"header cut short", 8 + 56 + 5 + 5 + 30, -1, nullptr},
      {"name cut short", 8 + 56 + 5 + 5 + 56 + 3, -1, nullptr},
      {"HeaderSize too large", 0, 0, [](ItemHeader& h) { h.HeaderSize += 1; }},
      {"HeaderSize too small", 0, 0, [](ItemHeader& h) { h.HeaderSize = 56; }},
      {"name runs past the end", 0, 2,
       [](ItemHeader& h) {
         h.NameLength = 400;
         // 56 + 400 = 456 keeps HeaderSize and NameLength consistent. What remains wrong is the
         // end of the name, 144 + 456 = 600 in a file of 210 bytes.
         h.HeaderSize = 456;
       }},
  };
  return cases;
}

TEST_P(ReaderDamageTest, IsABadHeader) {
  // The test parameter is an index into the list, not a case itself.
  const HeaderCase& c = DamageCases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.Label);
  std::string damaged = image;
  if (c.Item >= 0) PatchItemHeader(damaged, offsets[static_cast<std::size_t>(c.Item)], c.Change);
  if (c.Truncate != 0) damaged.resize(c.Truncate);
  Store(damaged);
  MaskList masks;
  masks.AddMask("*.*");
  ExpectBadHeader([&] { WalkAll(masks); });
}

// Range leaves out its upper bound, so this runs indexes 0 to 4. A new case needs a higher bound
// or it is not run.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderDamageTest, ::testing::Range(0, 5));

TEST_F(ArchiveReaderTest, AHugePackedSizeEndsTheWalkInsteadOfWrapping) {
  std::string damaged = image;
  // 8 + 61 + 0xFFFFFFF0 wraps a 32-bit offset back into the archive.
  PatchItemHeader(damaged, offsets[0], [](ItemHeader& h) { h.PackedSize = 0xFFFFFFF0u; });
  Store(damaged);
  MaskList masks;
  masks.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(masks, Arc().string());
  ASSERT_EQ(reader.NextItem(), 1);
  // An item with too little data behind it is still delivered as a match. The caller has to ask
  // whether the data is complete.
  EXPECT_FALSE(reader.ItemDataIsComplete());
  // Reading the item's data gives what the file holds and zeros after it.
  std::vector<std::uint8_t> data(200, 0xEE);
  // The file holds 210 - 69 = 141 bytes from here, so the last 59 of the 200 must be filled with
  // zeros. The 0xEE start value shows that they were really written.
  reader.ReadBytes(data);
  EXPECT_TRUE(reader.ReachedEnd());
  EXPECT_EQ(std::string(data.begin(), data.begin() + 5), "alpha");
  EXPECT_EQ(data.back(), 0);
  EXPECT_EQ(reader.NextItem(), 0);
}

TEST_F(ArchiveReaderTest, CopyingDataThatRunsPastTheEndFails) {
  std::string damaged = image;
  damaged.resize(damaged.size() - 2);  // last item's data cut short
  Store(damaged);
  MaskList masks;
  masks.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(masks, Arc().string());
  ArchiveWriter writer;
  writer.Create((dir.Path() / "NEW.$$$").string(), 0, "NEW.ZOQ");
  int items = 0;
  try {
    while (reader.NextItem() != 0) {
      writer.SetItemName(reader.Name());
      // The third item has 3 of its 5 bytes left, so the copy throws here, before its header is
      // written and before it is counted.
      CopyItemData(reader, writer);
      writer.CopyHeader(reader.Header());
      writer.WriteItemHeader();
      ++items;
    }
    ADD_FAILURE() << "no error";
  } catch (const TTMyExceptionCodeMessage& e) {
    EXPECT_EQ(e.Code, 4);
  }
  EXPECT_EQ(items, 2);
}

TEST(ArchiveReader, OnlyTheSixSignatureBytesMakeAnArchive) {
  TempDir dir;
  MaskList masks;
  masks.AddMask("*.*");
  const struct {
    // The literals with zero bytes need an explicit length, as a string built from a plain literal
    // would stop at the first zero.
    std::string Bytes;
    bool IsArchive;
  } cases[] = {
      {"", false},
      {"ZOQ", false},
      {std::string("ZOQ\xC6\xD2", 5), false},
      {std::string("ZOQ\xC6\xD2\xC1", 6), true},
      {std::string("ZOQ\xC6\xD2\xC1\x00", 7), true},
      {std::string("ZOQ\xC6\xD2\xC1\x00\x00", 8), true},
      {std::string("ZOQ\xC6\xD2\xC1\x7F\x7F", 8), true},
      {std::string("ZOQ\xC6\xD2\xC0\x00\x00", 8), false},
      {"not an archive at all", false},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir.Path() / "X.ZOQ", c.Bytes);
    ArchiveReader reader;
    reader.Open(masks, (dir.Path() / "X.ZOQ").string());
    EXPECT_EQ(reader.IsArchive(), c.IsArchive) << c.Bytes.size();
    if (c.IsArchive) {
      // A file that ends inside or right after the 8-byte archive header is an archive without
      // items, not a damaged one.
      EXPECT_EQ(reader.NextItem(), 0);
    }
  }
}

TEST(ArchiveReader, AnArchiveThatCannotBeOpenedIsNamed) {
  TempDir dir;
  MaskList masks;
  ArchiveReader reader;
  try {
    reader.Open(masks, (dir.Path() / "MISSING.ZOQ").string());
    ADD_FAILURE() << "no error";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, "Can not open " + (dir.Path() / "MISSING.ZOQ").string());
  }
}

}  // namespace
