// What the archive-replacing safety tests share: a fresh directory with a
// small archive, and the names of an archive's items.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

inline std::set<std::string> NamesIn(const std::filesystem::path& archive) {
  std::set<std::string> names;
  for (const auto& [name, item] : ItemsOf(ReadFileBytes(archive))) names.insert(name);
  return names;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SafetyTest : public ::testing::Test {
 protected:
  std::filesystem::path P(const std::string& name) const { return dir.Path() / name; }
  // ARC.ZOQ holding a.txt; b.txt and c.txt wait on disk.
  void MakeArchive() {
    WriteFileBytes(P("a.txt"), "alpha");
    ASSERT_EQ(RunZoq({"a", "ARC", "-m0", "a.txt"}, dir.Path()).ExitCode, 0);
    WriteFileBytes(P("b.txt"), "bravo");
    WriteFileBytes(P("c.txt"), "charlie");
  }
  TempDir dir;
};
