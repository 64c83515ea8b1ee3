// The console's shared report style: 75-column item lines whose right part is
// overwritten with size columns after backspacing, running percentages, the
// totals block and the yes/no question. Everything goes to standard output.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// part * 100 / whole, truncated; 100 when part == whole (also 0 and 0). A zero
// whole with a non-zero part gives 100 as well, and a quotient above 32 bits
// is capped at 0xFFFFFFFF (only damaged items have such sizes).
std::uint32_t Ratio(std::uint32_t part, std::uint32_t whole);

// Prints the text verbatim (never as a format).
void PrintText(std::string_view text);
// Prints numbers by a constant format of this program (never a name: names go
// through PrintText).
[[gnu::format(printf, 1, 2)]] void PrintNumbers(const char* format, ...);
// "  N file(s)": how many items an update added or a delete removed.
void PrintFileCount(std::uint32_t count);
// Prints the text, two spaces, and spaces up to the next multiple of 75.
void PrintReportLine(std::string_view text);
// 22 backspaces: on a 75-column line the next output starts at column 53.
void ColumnReturn();
// "%10lu ".
void PrintSizeColumn(std::uint32_t value);
// "%3lu%%\n" of Ratio(packed, original).
void PrintPercentLine(std::uint32_t packed, std::uint32_t original);
// The 79-hyphen separator, then the "  N file(s)" line with both size columns
// and the percentage.
void PrintTotals(std::uint32_t count, std::uint32_t totalOriginal, std::uint32_t totalPacked);
// "%3u%%" and four backspaces, so that the next output overwrites it.
void PrintProgress(std::uint32_t done, std::uint32_t total);

// The yes/no questions of one run, which remember an "A" answer.
class Questions {
 public:
  // Prints "<text> (y/n)?" and reads one word from `input`: "Y" is yes, "A"
  // is yes for this and every later question of these Questions, anything
  // else, or the end of the input, is no. Reads at most 399 characters of
  // the word.
  bool Query(std::string_view text, std::FILE* input = stdin);

 private:
  bool AnswerAll = false;
};

// How a word read from the console ended.
enum class InputWord { Ok, End, TooLong };
// Reads one word (skipping white space, up to the next white space) like the
// answers of Query and a typed file name. End: the input ended before a word
// began. TooLong: the word had more than maxLength characters; the rest of it
// is consumed and dropped, and `word` is left empty.
InputWord ReadInputWord(std::string& word, std::size_t maxLength, std::FILE* input = stdin);
