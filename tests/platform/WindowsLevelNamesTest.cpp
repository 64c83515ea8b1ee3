// The Windows rule for one level of a stored name, checked on any build:
// device names in their spellings, the names Windows would shorten, the
// characters no name may hold, and the near misses that are plain names.
#include <gtest/gtest.h>

#include <string>

#include "platform/LevelName.h"
#include "platform/WindowsLevelNames.h"

namespace {

struct LevelCase {
  std::u16string Level;
  LevelNameFault Fault;
};

class WindowsLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(WindowsLevels, AreNamedOrRefused) {
  const LevelCase& c = GetParam();
  EXPECT_EQ(CheckWindowsLevelName(c.Level), c.Fault);
}

constexpr LevelNameFault kNone = LevelNameFault::None;
constexpr LevelNameFault kDevice = LevelNameFault::DeviceName;
constexpr LevelNameFault kTrailing = LevelNameFault::TrailingDotOrSpace;
constexpr LevelNameFault kReserved = LevelNameFault::ReservedCharacter;

const LevelCase kLevelCases[] = {
    // Every device, in any case, with or without an extension.
    {u"CON", kDevice},
    {u"prn", kDevice},
    {u"Aux", kDevice},
    {u"nul", kDevice},
    {u"COM1", kDevice},
    {u"com9", kDevice},
    {u"COM0", kDevice},
    {u"lpt1", kDevice},
    {u"LPT9", kDevice},
    {u"LPT0", kDevice},
    {u"CONIN$", kDevice},
    {u"conout$", kDevice},
    {u"aux.c", kDevice},
    {u"NUL.txt", kDevice},
    {u"com1.tar.gz", kDevice},
    {u"CONOUT$.log", kDevice},
    // Spaces before the extension are dropped as well.
    {u"Con .log", kDevice},
    {u"nul   .txt", kDevice},
    // The superscript digits of Latin-1 count as digits.
    {u"COM\u00B9", kDevice},
    {u"lpt\u00B2.txt", kDevice},
    {u"LPT\u00B3", kDevice},
    // Near misses are names.
    {u"CONX", kNone},
    {u"xCON", kNone},
    {u"CO", kNone},
    {u"COM10", kNone},
    {u"COM", kNone},
    {u"LPTA", kNone},
    {u"COM\u00B4", kNone},
    {u"AUX1", kNone},
    {u"con_1.txt", kNone},
    {u"CONIN", kNone},
    {u" CON", kNone},
    {u".con", kNone},
    // What Windows would drop from the end.
    {u"a.", kTrailing},
    {u"a ", kTrailing},
    {u"dir. . ", kTrailing},
    {u".", kTrailing},
    {u"CON.", kDevice},
    {u"a.b", kNone},
    {u" a", kNone},
    // Characters no name may hold.
    {u"a<b", kReserved},
    {u"a>b", kReserved},
    {u"a\"b", kReserved},
    {u"a|b", kReserved},
    {u"a?b", kReserved},
    {u"*", kReserved},
    {u"a\u0001b", kReserved},
    {u"a\u001fb", kReserved},
    {u"plain name.txt", kNone},
    {u"caf\u00e9 \u00fc.txt", kNone},
};

INSTANTIATE_TEST_SUITE_P(Table, WindowsLevels, ::testing::ValuesIn(kLevelCases));

// On POSIX every level that the safe-path rule lets through is a name.
TEST(PosixLevels, AreAllNames) {
#ifndef _WIN32
  for (const char* level : {"CON", "aux.c", "a.", "a ", "a<b", "*", "."})
    EXPECT_EQ(CheckLevelName(level), kNone) << level;
#endif
}

}  // namespace
