// The fixtures that several command files share: the small tree of files
// the add, test and extract cases start from, the archive of four items the
// update and delete cases change, the archive of two stored items the damage
// cases break, and the directory of the runs about the archive file itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ConsoleText.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveRecords.h"
#include "platform/MaskList.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

// ------------------------------------------------------------ small tree

class SmallTreeTest : public ::testing::Test {
 protected:
  // Holds one item as plain values, so that the defaulted comparison lets a test check a whole
  // archive with one vector equality, order included.
  struct StoredItem {
    std::string Name;
    std::string Data;
    std::uint16_t Flags;
    bool operator==(const StoredItem&) const = default;
  };
  // The items of an archive as the reader sees them (stored data only).
  static std::vector<StoredItem> ReadItems(const fs::path& archive);
  // The tree covers two extensions, a file of no bytes and a file one directory down, so masks,
  // empty data and recursion each have something to meet.
  void SetUp() override {
    Put("a.txt", "hello");
    Put("c.doc", "document");
    Put("empty.txt", "");
    Put("sub/b.txt", "in a subdirectory");
  }
  void Put(const std::string& name, const std::string& data) {
    WriteFileBytes(dir.Path() / name, data);
    // The time is set after the write, because writing the file would move it to the present.
    // Every file thus carries the same known time.
    SetWriteTime(dir.Path() / name, Utc(1997, 8, 1, 14, 5));
  }
  RunResult Zoq(const std::vector<std::string>& args, std::string_view input = {}) const {
    return RunZoq(args, dir.Path(), input);
  }
  fs::path P(const std::string& name) const { return dir.Path() / name; }

  TempDir dir;
};

// Walks the archive under a mask that selects every item, until NextItem returns 0. Data holds the
// packed bytes as they lie in the archive, which equal the file's content only when the item is
// stored.
inline std::vector<SmallTreeTest::StoredItem> SmallTreeTest::ReadItems(const fs::path& archive) {
  MaskList masks;
  masks.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(masks, archive.string());
  std::vector<StoredItem> items;
  while (reader.NextItem() != 0) {
    // The string is sized first because ReadBytes fills the span it is given. An item with no data
    // gives an empty string and an empty span.
    std::string data(reader.PackedSize(), '\0');
    reader.ReadBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
    items.push_back({reader.Name(), data, reader.Header().ItemFlags});
  }
  return items;
}

// -------------------------------------------------- four items to update

class UpdateDeleteTest : public ::testing::Test {
 protected:
  struct Item {
    std::string Name;
    std::string Data;  // packed bytes as stored
    std::uint16_t Flags = 0;
    std::string Raw;  // header, name and packed data, byte for byte
    bool operator==(const Item&) const = default;
  };
  static std::vector<Item> ReadItems(const fs::path& archive);
  static std::vector<std::string> Names(const std::vector<Item>& items);
  // Archives the first version of the files and then changes the disk, so the two disagree: a.txt
  // and sub/b.txt have new content, old.txt exists only in the archive, and c.doc is the same in
  // both.
  void SetUp() override {
    Put("a.txt", "first a");
    Put("c.doc", "document");
    Put("old.txt", "will be deleted from disk");
    Put("sub/b.txt", "first b");
    ASSERT_EQ(Zoq({"a", "ARC", "-r", "-m0"}).ExitCode, 0);
    // Must be read before the files change and before a test runs another command, as it is the
    // state that later archives are compared with.
    before = ReadItems(P("ARC.ZOQ"));
    ASSERT_EQ(Names(before), (std::vector<std::string>{"a.txt", "c.doc", "old.txt", "sub\\b.txt"}));
    Put("a.txt", "second a, longer");
    Put("sub/b.txt", "second b");
    fs::remove(P("old.txt"));
  }
  void Put(const std::string& name, const std::string& data) { WriteFileBytes(dir.Path() / name, data); }
  RunResult Zoq(const std::vector<std::string>& args, std::string_view input = {}) const {
    return RunZoq(args, dir.Path(), input);
  }
  fs::path P(const std::string& name) const { return dir.Path() / name; }

  TempDir dir;
  std::vector<Item> before;
};

inline std::vector<UpdateDeleteTest::Item> UpdateDeleteTest::ReadItems(const fs::path& archive) {
  const std::string image = ReadFileBytes(archive);
  MaskList masks;
  masks.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(masks, archive.string());
  std::vector<Item> items;
  // Items lie back to back behind the archive header, so adding up their sizes gives each one's
  // place in the image.
  std::size_t offset = kArchiveHeaderSize;
  while (reader.NextItem() != 0) {
    std::string data(reader.PackedSize(), '\0');
    reader.ReadBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
    // HeaderSize already includes the name. For a.txt holding "first a" that is 56 + 5 header
    // bytes and 7 data bytes, 68 in all.
    const std::size_t size = reader.Header().HeaderSize + reader.PackedSize();
    items.push_back({reader.Name(), data, reader.Header().ItemFlags, image.substr(offset, size)});
    offset += size;
  }
  return items;
}

inline std::vector<std::string> UpdateDeleteTest::Names(const std::vector<Item>& items) {
  std::vector<std::string> names;
  for (const Item& i : items) names.push_back(i.Name);
  return names;
}

// ------------------------------------------------- two items to damage

// Two stored items: 'a.txt' (5 bytes) at offset 8, 'c.doc' (8 bytes) behind it.
inline constexpr std::uint32_t kSecondItem = 8 + 56 + 5 + 5;

class DamagedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(P("a.txt"), "hello");
    WriteFileBytes(P("c.doc"), "document");
  }
  // The extra arguments go behind -m0. A failed assertion only leaves this function, so callers
  // need ASSERT_NO_FATAL_FAILURE to stop as well.
  void MakeArchive(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"a", "ARC", "-m0"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(RunZoq(args, dir.Path()).ExitCode, 0);
    image = ReadFileBytes(P("ARC.ZOQ"));
    // Pins the layout the fixed offsets rely on: 74 + 56 + 5 + 8 = 143 bytes. Extra arguments that
    // change a size or add an item fail here.
    ASSERT_EQ(image.size(), kSecondItem + 56 + 5 + 8);
  }
  fs::path P(const std::string& name) const { return dir.Path() / name; }

  TempDir dir;
  // The intact archive's bytes, empty until MakeArchive has run.
  std::string image;
};

// ------------------------------------------------------ the archive file

inline const std::string kBanner = "\nZOQ32 Version 0.03 Beta  Copyright (c) the ZOQ32 developers  1-Aug-1997\n";

inline std::string RunError(const std::string& message) { return kBanner + "\nError:\n" + message; }

inline std::string Padded(const std::string& text) {
  std::string line = text + "  ";
  // Fills up to the next multiple of 75. "  2 file(s)" has 11 characters, 13 with the two spaces,
  // and gets 62 more. The outer remainder keeps a line already at 75 from growing by another 75.
  line.append((75 - line.size() % 75) % 75, ' ');
  return line;
}

inline std::string Totals(std::uint32_t count, std::uint32_t original, std::uint32_t packed, const char* percent) {
  char sizes[32];
  // Two numbers of width 10, each with a space behind it, make 22 characters, the same as the
  // backspaces below, so the sizes overwrite the end of the padded line. A 32-bit number has at
  // most 10 digits, so the width is fixed and the buffer suffices.
  std::snprintf(sizes, sizeof sizes, "%10u %10u ", original, packed);
  return std::string(79, '-') + "\n" + Padded("  " + std::to_string(count) + " file(s)") + std::string(22, '\b') +
         sizes + percent + "\n";
}

// Every stored name of an archive, in file order.
inline std::vector<std::string> ItemNames(const fs::path& archive) {
  MaskList all;
  all.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(all, archive.string());
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure the
  // walk still goes on.
  EXPECT_TRUE(reader.IsArchive());
  std::vector<std::string> names;
  while (reader.NextItem() != 0) {
    names.push_back(reader.Name());
  }
  return names;
}

class DriverTest : public testing::Test {
 protected:
  fs::path At(const std::string& name) const { return Dir.Path() / name; }
  RunResult Run(const std::vector<std::string>& args, std::string_view input = {}) {
    return RunZoq(args, Dir.Path(), input);
  }
  // An archive arc.ZOQ of the stored files a.txt ("hello") and b.txt ("world").
  void MakeArchive() {
    WriteFileBytes(At("a.txt"), "hello");
    WriteFileBytes(At("b.txt"), "world");
    const RunResult made = Run({"a", "arc", "-m0", "a.txt", "b.txt"});
    ASSERT_EQ(made.ExitCode, 0) << made.Out;
    // Checks the order too, because kSecondItem holds only while a.txt comes first.
    ASSERT_EQ(ItemNames(At("arc.ZOQ")), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
  // Inside the class this hides the namespace constant of the same name; both are 74.
  static constexpr std::size_t kSecondItem = 8 + 56 + 5 + 5;  // behind "a.txt" and "hello"

  TempDir Dir;
};
