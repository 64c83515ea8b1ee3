// The archive records against the bytes the format defines.
#include <gtest/gtest.h>

#include <string>

#include "archive/ArchiveRecords.h"
#include "archive/ArchiveWriter.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace {

// The archive of one empty file 'A.TXT', attributes 0x20, all times 0.
const std::string kEmptyATxtArchive = std::string(
    "\x5A\x4F\x51\xC6\xD2\xC1\x00\x00"  // signature, flags
    "\xF3\xBA\xA4\x63"                  // HeaderCrc 0x63A4BAF3
    "\x00\x00"                          // ItemFlags
    "\x3D\x00"                          // HeaderSize 61
    "\x00"                              // Method 0
    "\x00\x00"                          // DictSizeKb
    "\x03\x00"                          // FormatVersion 3
    "\x20\x00\x00\x00"                  // Attributes
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"  // three times
    "\x00\x00\x00\x00"                                  // FileCrc
    "\x02"                                              // HostOs Win32
    "\x00\x00\x00\x00"                                  // PackedSize
    "\x00\x00\x00\x00"                                  // OriginalSize
    "\x05\x00"                                          // NameLength
    "A.TXT",
    69);

// The test sets no HeaderSize, FormatVersion, HostOs or HeaderCrc, so those expected bytes have to
// come from the writer and its defaults. The length is 8 + 56 + 5 = 69, as an empty file adds no
// data.
TEST(ArchiveRecords, WriterReproducesTheEmptyFileArchive) {
  TempDir dir;
  const std::string path = (dir.Path() / "A.ZOQ").string();
  {
    // The inner block ends the writer's life, and Close has to succeed, before the file is read
    // back.
    ArchiveWriter writer;
    writer.Create(path, 0, "A.ZOQ");
    writer.SetItemName("A.TXT");
    writer.SetAttributes(0x20);
    writer.SetOriginalSize(0);
    writer.SetPackedSize(0);
    writer.SetFileCrc(0);
    writer.SetMethod(0);
    writer.SetDictSizeKb(0);
    writer.WriteItemHeader();
    ASSERT_TRUE(writer.Close());
  }
  EXPECT_EQ(ReadFileBytes(dir.Path() / "A.ZOQ"), kEmptyATxtArchive);
}

// Each byte of the header holds its own offset plus one, so a field that is moved, left out, of
// the wrong width or in the wrong byte order breaks the pattern. HeaderSize 0x0807, for example,
// must give 07 08 at offsets 6 and 7.
TEST(ArchiveRecords, ItemHeaderFieldsLandAtTheirOffsets) {
  ItemHeader h;
  h.HeaderCrc = 0x04030201;
  h.ItemFlags = 0x0605;
  h.HeaderSize = 0x0807;
  h.Method = 0x09;
  h.DictSizeKb = 0x0B0A;
  h.FormatVersion = 0x0D0C;
  h.Attributes = 0x11100F0E;
  // The low half of a time comes first: 0x12 to 0x15 at offsets 17 to 20, then 0x16 to 0x19.
  h.CreationTime = FileTime{0x15141312, 0x19181716};
  h.LastAccessTime = FileTime{0x1D1C1B1A, 0x21201F1E};
  h.LastWriteTime = FileTime{0x25242322, 0x29282726};
  h.FileCrc = 0x2D2C2B2A;
  h.HostOs = 0x2E;
  h.PackedSize = 0x3231302F;
  h.OriginalSize = 0x36353433;
  h.NameLength = 0x3837;
  // HeaderCrc is written as given, not computed here; otherwise bytes 0 to 3 would not be 1 to 4.
  const ItemHeaderBytes bytes = SerializeItemHeader(h);
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], i + 1) << "offset " << i;
  // Parsing accepts this made-up CRC, so checking it is left to the caller.
  EXPECT_EQ(ParseItemHeader(bytes), h);
}

TEST(ArchiveRecords, OnlyTheSixSignatureBytesIdentifyAnArchive) {
  ArchiveHeaderBytes bytes = SerializeArchiveHeader(ArchiveHeader{});
  EXPECT_TRUE(HasArchiveSignature(bytes));
  bytes[6] = 0xFF;  // flags are ignored
  bytes[7] = 0xFF;
  EXPECT_TRUE(HasArchiveSignature(bytes));
  // One flipped bit in each position of a fresh copy shows that all six bytes are compared.
  for (std::size_t i = 0; i < 6; ++i) {
    ArchiveHeaderBytes damaged = bytes;
    damaged[i] ^= 0x01;
    EXPECT_FALSE(HasArchiveSignature(damaged)) << "byte " << i;
  }
}

}  // namespace
