// Which stored names the mount shows, and where: every name that extraction
// refuses stays hidden, and so do the ones no directory entry can hold.
#include <gtest/gtest.h>

#include <string>

#include "mount/MountedName.h"

namespace {

// What only describes the case in failure messages; the test's outcome depends on Stored and
// Shown.
struct NameCase {
  const char* What;
  std::string Stored;
  const char* Shown;  // the path with '/', nullptr: not shown
};

class MountedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(MountedName, ShowsWhatExtractionWouldWrite) {
  const NameCase& c = GetParam();
  const auto path = MountedPath(c.Stored);
  // A refused name gives an empty optional, not an empty path, so these cases end here before
  // anything is joined.
  if (c.Shown == nullptr) {
    EXPECT_FALSE(path.has_value()) << c.What;
    return;
  }
  ASSERT_TRUE(path.has_value()) << c.What;
  std::string joined;
  // MountedPath gives the components one by one; joining them with '/' shows both where the name
  // was split and which levels were left out.
  for (std::string_view component : *path) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  EXPECT_EQ(joined, c.Shown) << c.What;
}

// The longest component still shown; one more byte and the name is refused. One case keeps a
// pointer to these characters in Shown, so the string has to outlive the tests.
const std::string kLong(255, 'n');

// Empty and '.' levels are stepped over only in the middle: as the last component they leave no
// file name, and the whole name is refused. The NUL case gives its length, 3, because a plain
// literal would end at the NUL. Cases are named by index, as test names cannot hold the spaces and
// quotes of What.
INSTANTIATE_TEST_SUITE_P(
    Names, MountedName,
    ::testing::Values(
        NameCase{"plain", "readme.txt", "readme.txt"},
        NameCase{"backslashes", "docs\\intro\\a.txt", "docs/intro/a.txt"},
        NameCase{"slashes, as another program may store them", "docs/a.txt", "docs/a.txt"},
        NameCase{"an empty level is stepped over", "docs\\\\a.txt", "docs/a.txt"},
        NameCase{"a '.' level is stepped over", "docs\\.\\a.txt", "docs/a.txt"},
        NameCase{"bytes above 0x7F stay", "caf\xC3\xA9\\\xFF.bin", "caf\xC3\xA9/\xFF.bin"},
        NameCase{"a component of 255 bytes", kLong, kLong.c_str()}, NameCase{"dots inside a name", "a..b", "a..b"},
        NameCase{"absolute with a backslash", "\\etc\\passwd", nullptr},
        NameCase{"absolute with a slash", "/etc/passwd", nullptr}, NameCase{"'..' at the start", "..\\x", nullptr},
        NameCase{"'..' inside", "docs\\..\\..\\x", nullptr}, NameCase{"'..' alone", "..", nullptr},
        NameCase{"a drive", "C:x", nullptr}, NameCase{"a stream", "a.txt:hidden", nullptr},
        NameCase{"a NUL", std::string("a\0b", 3), nullptr}, NameCase{"an escape sequence", "\x1B[2Jclear", nullptr},
        NameCase{"a line break", "two\nlines", nullptr}, NameCase{"DEL", "a\x7F", nullptr},
        NameCase{"empty", "", nullptr}, NameCase{"no file name", "docs\\", nullptr},
        NameCase{"a last component '.'", "docs\\.", nullptr},
        NameCase{"a component of 256 bytes", "d\\" + kLong + "x", nullptr}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
