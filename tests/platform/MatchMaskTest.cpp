#include "platform/MatchMask.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

namespace {

struct MaskRow {
  std::string_view Mask;
  std::string_view Name;
  bool Matches;
};

// The consequences of the 8.3 rule that callers rely on: '*' stops at the
// next dot, '.' of the mask matches a missing extension, letters ignore case.
// "*.*" alone stands for every file, however many dots its name has.
constexpr MaskRow kMaskRows[] = {
    {"*.*", "readme", true},
    {"*.*", "a.txt", true},
    {"*.*", ".profile", true},
    {"*.*", "a.b.txt", true},
    {"*.*", "jquery.min.js", true},
    {"*.*", "libfoo.so.1", true},
    {"*.*", "..", true},
    {"*.*", "", true},
    {"*.*.*", "a.b.c.d", false},
    {"*.?", "a.b.c", false},
    {"*", "readme", true},
    {"*", "a.txt", false},
    {"*.", "readme", true},
    {"*.txt", "A.TXT", true},
    {"*.txt", "a.b.txt", false},
    {"x.*", "x.tar.gz", false},
    {"abc.*", "abc", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"a?b", "a.b", true},
    {"a*b*c", "axyz", true},
    {"file*.doc", "FILE.DOC", true},
    {"ab", "abc", false},
    // Beyond the table: only ASCII letters fold; other bytes compare exactly.
    {"\xE4.TXT", "\xC4.TXT", false},
    {"[.TXT", "{.TXT", false},
    {"", "", true},
    {"", "a", false},
    {"?", "", false},
};

std::ostream& operator<<(std::ostream& out, const MaskRow& row) {
  return out << "'" << row.Mask << "' '" << row.Name << "'";
}

class MatchMaskRows : public ::testing::TestWithParam<MaskRow> {};

TEST_P(MatchMaskRows, GivesTheTableResult) {
  const MaskRow& row = GetParam();
  EXPECT_EQ(MatchMask(row.Mask, row.Name), row.Matches) << "mask '" << row.Mask << "' name '" << row.Name << "'";
}

INSTANTIATE_TEST_SUITE_P(Table, MatchMaskRows, ::testing::ValuesIn(kMaskRows));

}  // namespace
