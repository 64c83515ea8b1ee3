// The rule of stored names that extraction refuses, and the first fault of
// each refused name.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "archive/SafeItemPath.h"

namespace {

struct NameCase {
  std::string_view Name;
  ItemPathFault Fault;
};

constexpr NameCase kNames[] = {
    {"a.txt", ItemPathFault::None},
    {"docs\\intro.txt", ItemPathFault::None},
    {"docs/intro.txt", ItemPathFault::None},
    {"..a\\b..", ItemPathFault::None},  // dots inside a component are a name
    {"a\\.\\b", ItemPathFault::None},
    {"", ItemPathFault::Empty},
    {std::string_view("a\0b", 3), ItemPathFault::Nul},
    {std::string_view("\\\0", 2), ItemPathFault::Nul},  // NUL comes first
    {"\\abs", ItemPathFault::Absolute},
    {"/etc/x", ItemPathFault::Absolute},
    {"C:x", ItemPathFault::DriveLetter},
    {"z:\\x", ItemPathFault::DriveLetter},
    {"1:x", ItemPathFault::Colon},
    {"notes.txt:hidden", ItemPathFault::Colon},
    {"..", ItemPathFault::ParentComponent},
    {"..\\x", ItemPathFault::ParentComponent},
    {"a/../../x", ItemPathFault::ParentComponent},
    {"docs\\..", ItemPathFault::ParentComponent},
    {"dir\\", ItemPathFault::NoFileName},
    {"dir/", ItemPathFault::NoFileName},
};

}  // namespace

TEST(SafeItemPath, FindsTheFirstFaultOfEachName) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(std::string(c.Name));
    EXPECT_EQ(FindItemPathFault(c.Name), c.Fault);
    EXPECT_EQ(IsSafeItemPath(c.Name), c.Fault == ItemPathFault::None);
    EXPECT_EQ(ItemPathFaultText(c.Fault).empty(), c.Fault == ItemPathFault::None);
  }
}
