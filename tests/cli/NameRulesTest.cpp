// The archive and temporary name builders and the mask validity check.
#include <gtest/gtest.h>

#include <string>

#include "archive/ArchiveNames.h"
#include "cli/MaskValidity.h"

namespace {

// Feeds tables of strings to the archive name builders and the mask check, without running the
// binary or creating files. The temporary name is built from the finished archive name, not from
// what was typed, so a wrong first result can also spoil the second.
struct NameCase {
  const char* Typed;
  const char* ArchiveName;
  const char* TemporaryName;
};

class ArchiveNameCases : public testing::TestWithParam<NameCase> {};

TEST_P(ArchiveNameCases, BuildsBothNames) {
  const NameCase& c = GetParam();
  const std::string archiveName = BuildArchiveName(c.Typed);
  EXPECT_EQ(archiveName, c.ArchiveName) << c.Typed;
  EXPECT_EQ(BuildTemporaryName(archiveName), c.TemporaryName) << c.Typed;
}

// Only the last extension is exchanged for the temporary one: "A.B.C" gives "A.B.$$$". With no
// extension, .ZOQ is added first and then exchanged, so "arc" goes through "arc.ZOQ" to "arc.$$$".
const NameCase kNameCases[] = {
    {"ARC", "ARC.ZOQ", "ARC.$$$"},
    {"arc", "arc.ZOQ", "arc.$$$"},
    {"ARC.OLD", "ARC.OLD", "ARC.$$$"},
    {"ARC.", "ARC.", "ARC.$$$"},
    {"A.B.C", "A.B.C", "A.B.$$$"},
    {"C:\\DATA\\ARC", "C:\\DATA\\ARC.ZOQ", "C:\\DATA\\ARC.$$$"},
    {"C:ARC", "C:ARC.ZOQ", "C:ARC.$$$"},
    // A point in a directory name is not an extension, whichever separator.
    {"DIR.V2\\ARC", "DIR.V2\\ARC.ZOQ", "DIR.V2\\ARC.$$$"},
    {"dir.v2/arc", "dir.v2/arc.ZOQ", "dir.v2/arc.$$$"},
    {"./arc", "./arc.ZOQ", "./arc.$$$"},
    {"../x.y/arc.zoq", "../x.y/arc.zoq", "../x.y/arc.$$$"},
    {"/tmp/arc", "/tmp/arc.ZOQ", "/tmp/arc.$$$"},
};

INSTANTIATE_TEST_SUITE_P(Table, ArchiveNameCases, testing::ValuesIn(kNameCases));

// Only the end of the last path component counts, and the point is part of the extension, so a
// bare "$$$" does not qualify.
TEST(ArchiveNames, RecognisesTheTemporaryExtension) {
  EXPECT_TRUE(HasTemporaryExtension("X.$$$"));
  EXPECT_TRUE(HasTemporaryExtension("dir/x.$$$"));
  EXPECT_FALSE(HasTemporaryExtension("X.$$$/ARC.ZOQ"));
  EXPECT_FALSE(HasTemporaryExtension("X.ZOQ"));
  EXPECT_FALSE(HasTemporaryExtension("$$$"));
}

struct MaskCase {
  const char* Mask;
  bool Valid;
};

class MaskValidityCases : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskValidityCases, AcceptsOnlyBareNames) {
  EXPECT_EQ(IsValidMask(GetParam().Mask), GetParam().Valid) << GetParam().Mask;
}

// A valid mask has at most one point and no lower-case ASCII letters, path separators or blanks.
// Bytes from 0x80 upwards are accepted, while 0x7F is refused.
const MaskCase kMaskCases[] = {
    {"*.TXT", true},
    {"A?C", true},
    {"FILE", true},
    {"*.*", true},
    {"!\"#$%&'()-@[]^_{}~<>09AZ", true},
    {"\x80\xA0\xFF.TXT", true},
    {".TXT", true},
    {"A.B.C", false},
    {"DIR\\*.TXT", false},
    {"DIR/*.TXT", false},
    {"C:*.*", false},
    {"A+B", false},
    {"a.txt", false},
    {"A B", false},
    {"A,B", false},
    {"A;B", false},
    {"A=B", false},
    {"A`B", false},
    {"A|B", false},
    {"A\tB", false},
    {"A\x7F", false},
};

INSTANTIATE_TEST_SUITE_P(Table, MaskValidityCases, testing::ValuesIn(kMaskCases));

}  // namespace
