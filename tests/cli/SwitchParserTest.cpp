// The switch parser against the program's table: longest-name lookup, the
// argument rules of each kind, and every way a switch can be malformed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/SwitchParser.h"
#include "cli/SwitchTable.h"

namespace {

// Parses complete command lines and compares the status, the switches found, their arguments and
// the remaining words. The caller passes a predicate that decides which characters start a switch,
// so the same line can be tried under both conventions. Results are examined only after
// Status::Ok. Number switches are tested with a small table of their own, and the last tests reuse
// one parser to check its word limit and its reset.
bool DashOnly(char c) { return c == '-'; }
// Under this predicate "-y/r" is two switches. Under DashOnly the same line is a BadSwitch,
// because '/' cannot follow a complete plain switch.
bool DashOrSlash(char c) { return c == '-' || c == '/'; }

using Status = SwitchParser::Status;

// For a failing line only Expected is compared, so the empty lists in those rows state nothing. A
// string switch needs an entry in both Present and Texts.
struct ParseCase {
  const char* Line;
  bool SlashStartsSwitch;
  Status Expected;
  std::vector<std::size_t> Present;          // rows present (on success)
  std::map<std::size_t, std::string> Texts;  // string arguments
  std::vector<std::string> Words;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
  return out << '"' << c.Line << '"' << (c.SlashStartsSwitch ? " with '/'" : " with '-' only");
}

class SwitchParserCases : public testing::TestWithParam<ParseCase> {};

// The loop visits every row of the table, not just the expected ones, so a switch set by mistake
// or a stray argument text fails too.
TEST_P(SwitchParserCases, ParsesAsExpected) {
  const ParseCase& c = GetParam();
  SwitchParser parser;
  const Status status = parser.Parse(c.Line, kSwitchTable, c.SlashStartsSwitch ? DashOrSlash : DashOnly);
  ASSERT_EQ(status, c.Expected);
  if (status != Status::Ok) {
    return;
  }
  for (std::size_t row = 0; row < kSwitchCount; ++row) {
    const bool expected = std::find(c.Present.begin(), c.Present.end(), row) != c.Present.end();
    EXPECT_EQ(parser.IsPresent(row), expected) << "row " << row << " (" << kSwitchTable[row].Name << ")";
    const auto text = c.Texts.find(row);
    if (text != c.Texts.end()) {
      ASSERT_TRUE(parser.Switch(row).Text.has_value());
      EXPECT_EQ(*parser.Switch(row).Text, text->second);
    } else {
      EXPECT_FALSE(parser.Switch(row).Text.has_value()) << "row " << row;
    }
  }
  std::vector<std::string> words;
  for (std::size_t i = 0; i < parser.WordCount(); ++i) {
    words.push_back(parser.Word(i));
  }
  EXPECT_EQ(words, c.Words);
}

// A plain switch must be followed by a space, a switch character or the end of the line. "-MD1288"
// therefore fails: after the name for 128 an 8 is left over. A string argument ends only at a
// space, so in "-gSeCrEt-y" the last two characters belong to the text and kSwitchYes stays
// absent. In "-o C:\\OUT" the space comes at once, which leaves an empty argument, and that is an
// error.
const ParseCase kParseCases[] = {
    {"", false, Status::Ok, {}, {}, {}},
    {"   ", false, Status::Ok, {}, {}, {}},
    {"a arc *.txt", false, Status::Ok, {}, {}, {"a", "arc", "*.txt"}},
    {"a  -r arc *.txt -y", false, Status::Ok, {kSwitchRecurse, kSwitchYes}, {}, {"a", "arc", "*.txt"}},
    {"-y a arc -r *.txt", false, Status::Ok, {kSwitchRecurse, kSwitchYes}, {}, {"a", "arc", "*.txt"}},
    // Names are found case-insensitively; words keep their case.
    {"-R -m3 x Arc", false, Status::Ok, {kSwitchRecurse, kSwitchMethod3}, {}, {"x", "Arc"}},
    // A switch character inside a word belongs to the word.
    {"a A-B", false, Status::Ok, {}, {}, {"a", "A-B"}},
    {"-r-y", false, Status::Ok, {kSwitchRecurse, kSwitchYes}, {}, {}},
    {"-ry", false, Status::BadSwitch, {}, {}, {}},
    // The longest matching name wins; a name reaching past the end never matches.
    {"-MD1024", false, Status::Ok, {kSwitchDict1024}, {}, {}},
    {"-md2 -md128", false, Status::Ok, {kSwitchDict2, kSwitchDict128}, {}, {}},
    {"-MD12", false, Status::BadSwitch, {}, {}, {}},
    {"-MD1288", false, Status::BadSwitch, {}, {}, {}},
    {"-MD32", false, Status::BadSwitch, {}, {}, {}},
    {"-M4", false, Status::BadSwitch, {}, {}, {}},
    {"-m", false, Status::BadSwitch, {}, {}, {}},
    // Given twice.
    {"-y -Y", false, Status::BadSwitch, {}, {}, {}},
    {"-m1 -m1", false, Status::BadSwitch, {}, {}, {}},
    {"--y", false, Status::BadSwitch, {}, {}, {}},
    {"-", false, Status::BadSwitch, {}, {}, {}},
    {"l arc -", false, Status::BadSwitch, {}, {}, {}},
    {"-q", false, Status::BadSwitch, {}, {}, {}},
    {"-?", false, Status::Ok, {kSwitchHelpQuestion}, {}, {}},
    // String switches: the argument runs to the next space, keeps its case,
    // and may hold switch characters.
    {"x arc -oC:\\OUT", false, Status::Ok, {kSwitchOutputDir}, {{kSwitchOutputDir, "C:\\OUT"}}, {"x", "arc"}},
    {"x arc -o/tmp/Out-1 -y",
     false,
     Status::Ok,
     {kSwitchOutputDir, kSwitchYes},
     {{kSwitchOutputDir, "/tmp/Out-1"}},
     {"x", "arc"}},
    {"a arc -gSeCrEt-y", false, Status::Ok, {kSwitchPassword}, {{kSwitchPassword, "SeCrEt-y"}}, {"a", "arc"}},
    {"x arc -o", false, Status::BadSwitch, {}, {}, {}},
    {"x arc -o C:\\OUT", false, Status::BadSwitch, {}, {}, {}},
    {"a arc -gpass word", false, Status::Ok, {kSwitchPassword}, {{kSwitchPassword, "pass"}}, {"a", "arc", "word"}},
    {"-ga -gb", false, Status::BadSwitch, {}, {}, {}},
    // Where '/' starts a switch it also ends a plain one.
    {"-y/r", true, Status::Ok, {kSwitchRecurse, kSwitchYes}, {}, {}},
    {"/r/y a arc", true, Status::Ok, {kSwitchRecurse, kSwitchYes}, {}, {"a", "arc"}},
    {"/", true, Status::BadSwitch, {}, {}, {}},
    // Where only '-' starts a switch, a leading '/' is a path.
    {"l /tmp/arc -y", false, Status::Ok, {kSwitchYes}, {}, {"l", "/tmp/arc"}},
    {"-y/r", false, Status::BadSwitch, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, SwitchParserCases, testing::ValuesIn(kParseCases));

// A number switch (no row of the program's table has one).
struct NumberCase {
  const char* Line;
  Status Expected;
  std::int32_t Number;
};

class NumberSwitchCases : public testing::TestWithParam<NumberCase> {};

// Nine digits fit a 32-bit signed number whatever they are. The limit is on the digit count, not
// the value: 1234567890 would still fit but is refused for its tenth digit.
TEST_P(NumberSwitchCases, ReadsColonAndUpToNineDigits) {
  constexpr SwitchSpec kTable[] = {{"X", SwitchKind::Number}, {"Y", SwitchKind::Plain}};
  SwitchParser parser;
  const NumberCase& c = GetParam();
  ASSERT_EQ(parser.Parse(c.Line, kTable, DashOnly), c.Expected) << c.Line;
  if (c.Expected == Status::Ok) {
    EXPECT_TRUE(parser.IsPresent(0));
    EXPECT_EQ(parser.Switch(0).Number, c.Number);
  }
}

// The number ends at a space, a switch character or the end of the line, so "-X:7-Y" gives 7 and
// then a second switch, while the letter in "-X:25a" is an error. The colon and at least one digit
// are required.
const NumberCase kNumberCases[] = {
    {"-X:25", Status::Ok, 25},     {"-x:999999999 -y", Status::Ok, 999999999},
    {"-X:7-Y", Status::Ok, 7},     {"-X:1234567890", Status::BadSwitch, 0},
    {"-X:", Status::BadSwitch, 0}, {"-X25", Status::BadSwitch, 0},
    {"-X", Status::BadSwitch, 0},  {"-X:25a", Status::BadSwitch, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, NumberSwitchCases, testing::ValuesIn(kNumberCases));

// The line ends in a space, which must not count as an empty word. It also makes the appended "w"
// a separate word, number 101, rather than part of the hundredth.
TEST(SwitchParser, HoldsAtMostAHundredWords) {
  std::string line;
  for (int i = 0; i < 100; ++i) {
    line += "w ";
  }
  SwitchParser parser;
  ASSERT_EQ(parser.Parse(line, kSwitchTable, DashOnly), Status::Ok);
  EXPECT_EQ(parser.WordCount(), 100u);
  EXPECT_EQ(parser.Parse(line + "w", kSwitchTable, DashOnly), Status::TooManyWords);
}

// Both lines hold two words, so the count alone would not reveal leftovers. Word 1 does: it must
// change from "arc" to "other". The password text has to be cleared along with the presence marks.
TEST(SwitchParser, ParsingAgainForgetsTheEarlierResult) {
  SwitchParser parser;
  ASSERT_EQ(parser.Parse("a arc -y -gpw", kSwitchTable, DashOnly), Status::Ok);
  ASSERT_EQ(parser.Parse("l other", kSwitchTable, DashOnly), Status::Ok);
  EXPECT_FALSE(parser.IsPresent(kSwitchYes));
  EXPECT_FALSE(parser.Switch(kSwitchPassword).Text.has_value());
  ASSERT_EQ(parser.WordCount(), 2u);
  EXPECT_EQ(parser.Word(1), "other");
}

}  // namespace
