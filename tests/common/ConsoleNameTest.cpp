// The one rule for names on the console: which bytes and which UTF-8
// sequences are controls shown as '?', and which stay as they are, at the
// edges of each range and for sequences that are not well-formed.
#include <gtest/gtest.h>

#include <string>

#include "common/ConsoleName.h"

namespace {

struct ShownCase {
  const char* Label;
  std::string Stored;
  std::string Shown;
  // Shown so only where a byte 0x80-0x9F outside UTF-8 is a control; where it
  // is a letter of the console's code page (Windows) the name stays whole.
  bool LoneC1Bytes = false;
};

std::ostream& operator<<(std::ostream& out, const ShownCase& c) { return out << c.Label; }

class ShownNames : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownNames, ShowControlsAsQuestionMarks) {
  const ShownCase& c = GetParam();
  const std::string& shown = c.LoneC1Bytes && console_name::kLoneC1BytesAreLetters ? c.Stored : c.Shown;
  EXPECT_EQ(ConsoleName(c.Stored), shown);
  EXPECT_EQ(TextWithName("Skipping ", c.Stored), "Skipping " + shown);
}

const ShownCase kShownCases[] = {
    {"PlainAscii", "docs\\read me.txt", "docs\\read me.txt"},
    {"C0AndDelete", std::string("a\0b\x1b[2J\x1f\x7f~", 10), "a?b?[2J??~"},
    {"C1AsLoneBytes",
     "\x80x\x9b"
     "31m\x9f",
     "?x?31m?", true},
    {"C1InUtf8",
     "\xc2\x80x\xc2\x9b"
     "31m\xc2\x9f",
     "?x?31m?"},
    {"JustAboveC1InUtf8", "nb\xc2\xa0sp\xc2\xbf", "nb\xc2\xa0sp\xc2\xbf"},
    // 0x9F as the second byte of a letter is no control.
    {"C1ByteInsideALetter",
     "gr\xc3\xbc\xc3\x9f"
     "e",
     "gr\xc3\xbc\xc3\x9f"
     "e"},
    {"Embeddings",
     "\xe2\x80\xaa"
     "a\xe2\x80\xab"
     "b\xe2\x80\xac",
     "?a?b?"},
    {"Overrides",
     "invoice-\xe2\x80\xae"
     "fdp.exe\xe2\x80\xad",
     "invoice-?fdp.exe?"},
    {"Isolates",
     "\xe2\x81\xa6"
     "1\xe2\x81\xa7"
     "2\xe2\x81\xa8"
     "3\xe2\x81\xa9",
     "?1?2?3?"},
    {"BesideTheBidiRanges", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    {"OtherUtf8", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
    // Bytes of 8-bit code pages from 0xA0 up are letters.
    {"HighBytesOutsideUtf8", "caf\xe9 \xa0\xff\xe1", "caf\xe9 \xa0\xff\xe1"},
    // Not well-formed, so no sequence: each byte on its own.
    {"OverlongC1",
     "\xc1\x9b"
     "31m",
     "\xc1?31m", true},
    {"OverlongOverride", "\xe0\x80\xae", "\xe0?\xae", true},
    {"CutSequence", "ab\xe2\x80", "ab\xe2?", true},
    {"Surrogate", "\xed\xa0\x80", "\xed\xa0?", true},
    {"AboveUnicode", "\xf4\x90\x80\x80", "\xf4???", true},
    {"ContinuationWithoutLead", "\xbf\x85", "\xbf?", true},
};

INSTANTIATE_TEST_SUITE_P(Table, ShownNames, ::testing::ValuesIn(kShownCases),
                         [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.Label); });

}  // namespace
