// zoq_check_name is the rule zoq_extract applies: for every name, the check
// refuses exactly what extraction refuses, and says why.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/LibrarySupport.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "zoq.h"

namespace fs = std::filesystem;

TEST(NameRule, RefusesWhatExtractionRefusesAndSaysWhy) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"fine.txt", ""},
      {"deep/dir/fine.txt", ""},
      {"../up.txt", "'..' in the path"},
      {"a/../../up.txt", "'..' in the path"},
      {"/abs.txt", "absolute path"},
      {"\\abs.txt", "absolute path"},
      {"c:drive.txt", "drive letter"},
      {"stream.txt:x", "stream or drive colon"},
      {"dir/", "no file name"},
      {"..", "'..' in the path"},
  };
  TempDir dir;
  const fs::path path = dir.Path() / "names.zoq";
  // Written under plain names, then renamed: the writer takes no unsafe name.
  std::vector<libtest::MemoryItem> items;
  for (std::size_t i = 0; i < names.size(); ++i) items.push_back({"item" + std::to_string(i), "x", 0, 1024});
  libtest::WriteItems(path, items);
  std::string image = ReadFileBytes(path);
  for (std::size_t i = 0; i < names.size(); ++i) image = libtest::RenameItem(image, i, names[i].first);
  WriteFileBytes(path, image);
  zoq_archive* a = nullptr;
  ASSERT_EQ(zoq_open(path.c_str(), &a), ZOQ_OK);
  ASSERT_EQ(zoq_count(a), names.size());
  const fs::path out = dir.Path() / "out";
  fs::create_directory(out);
  for (std::size_t i = 0; i < names.size(); ++i) {
    zoq_item item{};
    ASSERT_EQ(zoq_item_at(a, i, &item), ZOQ_OK);
    SCOPED_TRACE(item.name);
    const char* reason = nullptr;
    const int checked = zoq_check_name(item.name, item.name_length, &reason);
    EXPECT_EQ(std::string(reason), names[i].second);
    EXPECT_EQ(checked, names[i].second.empty() ? ZOQ_OK : ZOQ_EUNSAFE_NAME);
    const int extracted = zoq_extract(a, i, out.c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE);
    EXPECT_EQ(extracted == ZOQ_EUNSAFE_NAME, checked == ZOQ_EUNSAFE_NAME);
  }
  zoq_close(a);
  // A NUL inside, the length decides; the reason may be left out.
  EXPECT_EQ(zoq_check_name("a\0b", 3, nullptr), ZOQ_EUNSAFE_NAME);
  EXPECT_EQ(zoq_check_name("a\0b", 1, nullptr), ZOQ_OK);
  EXPECT_EQ(zoq_check_name(nullptr, 0, nullptr), ZOQ_EUNSAFE_NAME);
  EXPECT_EQ(zoq_check_name(nullptr, 1, nullptr), ZOQ_EARG);
}
