// The name rule that extraction applies and that "a" and the library's
// writer apply before they store a name: which fault a name has, the first
// one found, and the words for it.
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
    {"..x\\y..", ItemPathFault::None},  // dots inside a component are a name
    {"a\\.\\b", ItemPathFault::None},
    {"tab\tname", ItemPathFault::None},
    {"", ItemPathFault::Empty},
    {"back" + kB + "slash.txt", ItemPathFault::Nul},
    {"dir\\back" + kB + "slash", ItemPathFault::Nul},
    {"x:y" + kB, ItemPathFault::Nul},  // before the colon
    {"\\" + kB, ItemPathFault::Nul},   // before the separator
    {"\\a.txt", ItemPathFault::Absolute},
    {"/a.txt", ItemPathFault::Absolute},
    {"/x:y", ItemPathFault::Absolute},
    {"c:\\a.txt", ItemPathFault::DriveLetter},
    {"C:x", ItemPathFault::DriveLetter},
    {"1:x", ItemPathFault::Colon},
    {"x:y.txt", ItemPathFault::DriveLetter},
    {"xy:z.txt", ItemPathFault::Colon},
    {"a.txt:stream", ItemPathFault::Colon},
    {"..", ItemPathFault::ParentComponent},
    {"..\\x", ItemPathFault::ParentComponent},
    {"a\\..\\..\\b", ItemPathFault::ParentComponent},
    {"a/..", ItemPathFault::ParentComponent},
    {"dir\\", ItemPathFault::NoFileName},
    {"dir/", ItemPathFault::NoFileName},
};

class SafeItemPathRule : public ::testing::TestWithParam<NameFault> {};

TEST_P(SafeItemPathRule, NamesTheFirstFault) {
  const NameFault& c = GetParam();
  EXPECT_EQ(FindItemPathFault(c.Name), c.Fault);
  EXPECT_EQ(IsSafeItemPath(c.Name), c.Fault == ItemPathFault::None);
  EXPECT_EQ(ItemPathFaultText(c.Fault).empty(), c.Fault == ItemPathFault::None);
  EXPECT_EQ(ItemPathFaultReason(c.Fault).empty(), c.Fault == ItemPathFault::None);
}

INSTANTIATE_TEST_SUITE_P(Table, SafeItemPathRule, ::testing::ValuesIn(kNameFaults));

}  // namespace
