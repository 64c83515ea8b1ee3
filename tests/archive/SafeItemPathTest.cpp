// The name rule that extraction applies and that "a" and the library's
// writer apply before they store a name: which fault a name has, the first
// one found.
#include "archive/SafeItemPath.h"

#include <gtest/gtest.h>

#include <string>

#include "common/PathSeparators.h"

namespace {

struct NameFault {
  std::string Name;
  ItemPathFault Fault;
};

const std::string kB(1, kNameBackslash);

const NameFault kNameFaults[] = {
    {"a.txt", ItemPathFault::None},
    {"dir\\sub/a.txt", ItemPathFault::None},
    {"..x\\y..", ItemPathFault::None},
    {"tab\tname", ItemPathFault::None},
    {"back" + kB + "slash.txt", ItemPathFault::NameBackslash},
    {"dir\\back" + kB + "slash", ItemPathFault::NameBackslash},
    {"x:y" + kB, ItemPathFault::NameBackslash},
    {"x:y.txt", ItemPathFault::Colon},
    {"c:\\a.txt", ItemPathFault::Colon},
    {"a.txt:stream", ItemPathFault::Colon},
    {"", ItemPathFault::Other},
    {"\\a.txt", ItemPathFault::Other},
    {"/a.txt", ItemPathFault::Other},
    {"dir\\", ItemPathFault::Other},
    {"..", ItemPathFault::Other},
    {"a\\..\\..\\b", ItemPathFault::Other},
    {"a/..", ItemPathFault::Other},
    {"/x:y", ItemPathFault::Other},
};

class SafeItemPathRule : public ::testing::TestWithParam<NameFault> {};

TEST_P(SafeItemPathRule, NamesTheFirstFault) {
  const NameFault& c = GetParam();
  EXPECT_EQ(FindItemPathFault(c.Name), c.Fault);
  EXPECT_EQ(IsSafeItemPath(c.Name), c.Fault == ItemPathFault::None);
}

INSTANTIATE_TEST_SUITE_P(Table, SafeItemPathRule, ::testing::ValuesIn(kNameFaults));

}  // namespace
