// The shared report helpers: ratio, line padding, columns, totals, progress
// and the yes/no question.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/ConsoleReport.h"

namespace {

// Runs print and returns what it wrote to stdout. The first flush sends text still buffered from
// earlier to the real stdout, so it can't slip into the capture; the second pushes out what print
// left in the buffer before the capture is read.
template <typename Print>
std::string Captured(Print print) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  print();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct RatioCase {
  std::uint32_t Part;
  std::uint32_t Whole;
  std::uint32_t Expected;
};

class RatioCases : public testing::TestWithParam<RatioCase> {};

TEST_P(RatioCases, IsTruncatedPercentage) {
  EXPECT_EQ(Ratio(GetParam().Part, GetParam().Whole), GetParam().Expected)
      << GetParam().Part << " of " << GetParam().Whole;
}

// The division truncates: 999 of 1000 is 99.9 and gives 99. A zero whole counts as 100 whatever
// the part, and a quotient too large for 32 bits is held at the maximum instead of wrapping.
const RatioCase kRatioCases[] = {
    {0, 0, 100},
    {250, 1000, 25},
    {999, 1000, 99},
    {1500, 1000, 150},
    {7, 7, 100},
    {0, 1000, 0},
    // part * 100 needs 64 bits.
    {0xFFFFFFFFu, 0xFFFFFFFFu - 1, 100},
    {4000000000u, 40000000u, 10000},
    // Only damaged items: a zero whole, and a quotient beyond 32 bits.
    {5, 0, 100},
    {0xFFFFFFFFu, 1, 0xFFFFFFFFu},
};

INSTANTIATE_TEST_SUITE_P(Table, RatioCases, testing::ValuesIn(kRatioCases));

struct LineCase {
  std::size_t TextLength;
  std::size_t PrintedLength;
};

class ReportLineCases : public testing::TestWithParam<LineCase> {};

// The padded line is the smallest multiple of 75 that leaves at least two blanks after the text:
// 73 characters fit in 75, but 74 would leave one blank and so take 150. No newline follows, since
// later columns go on the same line.
TEST_P(ReportLineCases, PadsToMultipleOf75) {
  const std::string text(GetParam().TextLength, 'x');
  const std::string out = Captured([&] { PrintReportLine(text); });
  ASSERT_EQ(out.size(), GetParam().PrintedLength) << "text of " << GetParam().TextLength;
  EXPECT_EQ(out.substr(0, text.size()), text);
  EXPECT_EQ(out.find_first_not_of(' ', text.size()), std::string::npos);
}

const LineCase kLineCases[] = {
    {0, 75}, {12, 75}, {73, 75}, {74, 150}, {75, 150}, {148, 150}, {149, 225}, {400, 450},
};

INSTANTIATE_TEST_SUITE_P(Table, ReportLineCases, testing::ValuesIn(kLineCases));

TEST(ConsoleReport, ItemLineOfAdding) {
  const std::string out = Captured([] {
    PrintReportLine("Adding A.TXT");
    ColumnReturn();
    PrintSizeColumn(1000);
    PrintProgress(500, 1000);
    PrintSizeColumn(250);
    PrintPercentLine(250, 1000);
  });
  // The text and its blanks fill 75 columns, and 22 backspaces make room for two size columns of
  // 11 characters each. The progress percent backs over its own four characters, so the second
  // size overwrites it and the final percent starts at column 75 again.
  EXPECT_EQ(out, "Adding A.TXT" + std::string(63, ' ') + std::string(22, '\b') + "      1000 " + " 50%\b\b\b\b" +
                     "       250 " + " 25%\n");
}

TEST(ConsoleReport, TotalsBlock) {
  const std::string out = Captured([] { PrintTotals(3, 4294967295u, 0); });
  // The largest 32-bit size has ten digits, which with the trailing blank exactly fills an
  // 11-character column.
  EXPECT_EQ(out, std::string(79, '-') + "\n" + "  3 file(s)" + std::string(64, ' ') + std::string(22, '\b') +
                     "4294967295 " + "         0 " + "  0%\n");
}

TEST(ConsoleReport, ProgressOverwritesItself) {
  EXPECT_EQ(Captured([] { PrintProgress(0, 0); }), "100%\b\b\b\b");
  EXPECT_EQ(Captured([] { PrintProgress(1, 3); }), " 33%\b\b\b\b");
}

// Standard input for Query, from a temporary file.
class QueryInput {
 public:
  // The rewind is needed both to read from the start and because a stream must be repositioned
  // between writing and reading.
  explicit QueryInput(std::string_view text) : Handle(std::tmpfile(), &std::fclose) {
    std::fwrite(text.data(), 1, text.size(), Handle.get());
    std::rewind(Handle.get());
  }
  std::FILE* Get() const { return Handle.get(); }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> Handle;
};

struct QueryCase {
  const char* Input;
  bool Answer;
};

class QueryCases : public testing::TestWithParam<QueryCase> {};

// A fresh Questions for each case keeps an "a" from answering later ones. Blanks and line ends
// before the word are skipped without asking again; the whole word must match, so "yes" is no, as
// is the end of input.
TEST_P(QueryCases, AnswersYesOnlyToYOrA) {
  QueryInput input(GetParam().Input);
  bool answer = false;
  const std::string out = Captured([&] { answer = Questions().Query("Overwrite", input.Get()); });
  EXPECT_EQ(out, "Overwrite (y/n)?");
  EXPECT_EQ(answer, GetParam().Answer) << '"' << GetParam().Input << '"';
}

const QueryCase kQueryCases[] = {
    {"y\n", true},    {"Y", true},    {"  \n\ty\n", true}, {"a\n", true},    {"n\n", false},
    {"yes\n", false}, {"N\n", false}, {"", false},         {"\n \n", false},
};

INSTANTIATE_TEST_SUITE_P(Table, QueryCases, testing::ValuesIn(kQueryCases));

// Both questions must go to the same Questions object, which remembers the "a" and prints the
// second answer itself.
TEST(QueryDialogue, AnswerAllHoldsForTheRestOfTheRun) {
  QueryInput input("a\nn\n");
  Questions questions;
  bool first = false;
  Captured([&] { first = questions.Query("first", input.Get()); });
  ASSERT_TRUE(first);
  bool answer = false;
  const std::string out = Captured([&] { answer = questions.Query("second", input.Get()); });
  EXPECT_TRUE(answer);
  EXPECT_EQ(out, "second (y/n)?Y\n");
  // The "n" was never read.
  std::string word;
  EXPECT_EQ(ReadInputWord(word, 10, input.Get()), InputWord::Ok);
  EXPECT_EQ(word, "n");
}

// Four questions meet three words. If the 400th "y" were left unread, it would answer the third
// question and the real "y" the fourth, which must be false.
TEST(QueryDialogue, OverlongAnswerIsNoAndItsTailIsNotTheNextAnswer) {
  QueryInput input(std::string(399, 'y') + "\n" + std::string(400, 'y') + " y\n");
  Questions questions;
  std::vector<bool> answers;
  Captured([&] {
    for (int i = 0; i < 4; ++i) {
      answers.push_back(questions.Query("q", input.Get()));
    }
  });
  // 399 characters are read whole (and are not "Y"); 400 are too long; then
  // the "y" behind them; then the input has ended.
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true, false}));
}

// A word of exactly the limit fits. The longer "defg" is consumed whole and leaves the result
// empty, so the next read finds the end and not a leftover "g".
TEST(ReadInputWord, ReportsEndAndOverlongWords) {
  QueryInput input("  abc\tdefg\n");
  std::string word;
  EXPECT_EQ(ReadInputWord(word, 3, input.Get()), InputWord::Ok);
  EXPECT_EQ(word, "abc");
  EXPECT_EQ(ReadInputWord(word, 3, input.Get()), InputWord::TooLong);
  EXPECT_EQ(word, "");
  EXPECT_EQ(ReadInputWord(word, 3, input.Get()), InputWord::End);
}

}  // namespace
