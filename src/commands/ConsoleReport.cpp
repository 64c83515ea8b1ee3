// The report style shared by the commands. Output goes through C stdio on
// standard output, so it interleaves with every other console write in order.
#include "commands/ConsoleReport.h"

#include <cstdarg>
#include <limits>

#include "common/AsciiCase.h"

namespace {

constexpr std::size_t kReportLineWidth = 75;
constexpr std::size_t kColumnReturnCount = 22;
// The answer of a question is read into a buffer of 400 bytes.
constexpr std::size_t kMaxAnswerLength = 399;

bool IsInputSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void PrintFormatted(const char* format, std::uint32_t value) { std::printf(format, static_cast<unsigned long>(value)); }

}  // namespace

std::uint32_t Ratio(std::uint32_t part, std::uint32_t whole) {
  if (part == whole || whole == 0) {
    return 100;
  }
  const std::uint64_t quotient = std::uint64_t{part} * 100 / whole;
  return quotient > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(quotient);
}

void PrintText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintNumbers(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

void PrintFileCount(std::uint32_t count) { PrintNumbers("  %lu file(s)", static_cast<unsigned long>(count)); }

void PrintReportLine(std::string_view text) {
  std::string line(text);
  line += "  ";
  const std::size_t rest = line.size() % kReportLineWidth;
  if (rest != 0) {
    line.append(kReportLineWidth - rest, ' ');
  }
  PrintText(line);
}

void ColumnReturn() { PrintText(std::string(kColumnReturnCount, '\b')); }

void PrintSizeColumn(std::uint32_t value) { PrintFormatted("%10lu ", value); }

void PrintPercentLine(std::uint32_t packed, std::uint32_t original) {
  PrintFormatted("%3lu%%\n", Ratio(packed, original));
}

void PrintTotals(std::uint32_t count, std::uint32_t totalOriginal, std::uint32_t totalPacked) {
  PrintText("-------------------------------------------------------------------------------\n");
  PrintReportLine("  " + std::to_string(count) + " file(s)");
  ColumnReturn();
  PrintSizeColumn(totalOriginal);
  PrintSizeColumn(totalPacked);
  PrintPercentLine(totalPacked, totalOriginal);
}

void PrintProgress(std::uint32_t done, std::uint32_t total) {
  PrintFormatted("%3lu%%\b\b\b\b", Ratio(done, total));
  // The percentage is rewritten in place on one line; without a flush a
  // line-buffered terminal would show nothing until the line ends.
  std::fflush(stdout);
}

InputWord ReadInputWord(std::string& word, std::size_t maxLength, std::FILE* input) {
  word.clear();
  int c = std::getc(input);
  while (c != EOF && IsInputSpace(c)) {
    c = std::getc(input);
  }
  if (c == EOF) {
    return InputWord::End;
  }
  bool tooLong = false;
  for (; c != EOF && !IsInputSpace(c); c = std::getc(input)) {
    if (word.size() < maxLength) {
      word.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  if (tooLong) {
    word.clear();
    return InputWord::TooLong;
  }
  return InputWord::Ok;
}

bool Questions::Query(std::string_view text, std::FILE* input) {
  PrintText(text);
  PrintText(" (y/n)?");
  if (AnswerAll) {
    PrintText("Y\n");
    return true;
  }
  std::fflush(stdout);
  std::string answer;
  if (ReadInputWord(answer, kMaxAnswerLength, input) != InputWord::Ok) {
    return false;  // ended input, or an answer too long to be Y or A
  }
  UpperCaseAscii(answer);
  if (answer == "Y") {
    return true;
  }
  if (answer == "A") {
    AnswerAll = true;
    return true;
  }
  return false;
}
