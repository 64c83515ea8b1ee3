// "l" and "v": one table row per selected item, then a totals row.
#include <array>
#include <cstdint>
#include <string>

#include "commands/Commands.h"
#include "common/ConsoleName.h"
#include "commands/ConsoleReport.h"
#include "platform/FileTime.h"

namespace {

constexpr std::string_view kBriefHeading =
    "Filename       Original Compressed Ratio Modified         Attr  GM\n"
    "------------ ---------- ---------- ----- ---------------- ----- --\n";
constexpr std::string_view kVerboseHeading =
    "Filename\n"
    "               Original Compressed Ratio Modified         Attr  GM\n"
    "                Host OS       Dict   Ver Created          Accessed\n"
    "------------ ---------- ---------- ----- ---------------- ----------------\n";

constexpr std::array<std::string_view, 4> kHostOsNames = {"DOS", "OS/2", "Win32", "Unix"};
// Where a row goes on below a long name: the next line, after 13 spaces.
constexpr std::string_view kNextLineIndent = "\n             ";

// A system number the table has no name for.
constexpr std::string_view kUnknownHostOs = "?";

struct AttributeLetter {
  std::uint32_t Bit;
  char Letter;
};
constexpr std::array<AttributeLetter, 5> kAttributeLetters = {
    {{0x10, 'D'}, {0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x20, 'A'}}};

void PrintSizes(std::uint32_t original, std::uint32_t packed) {
  PrintNumbers("%10lu%11lu%5lu%%", static_cast<unsigned long>(original), static_cast<unsigned long>(packed),
               static_cast<unsigned long>(Ratio(packed, original)));
}

void PrintTime(const FileTime& t) {
  if (IsZeroFileTime(t)) {
    PrintText(std::string(17, ' '));
    return;
  }
  const CalendarTime c = FileTimeToCalendar(t);
  PrintNumbers(" %04u-%02u-%02u %02u:%02u", c.Year, c.Month, c.Day, c.Hour, c.Minute);
}

void PrintAttributes(std::uint32_t attributes) {
  std::string text = " ";
  for (const AttributeLetter& a : kAttributeLetters) text += (attributes & a.Bit) != 0 ? a.Letter : '.';
  text += ' ';
  PrintText(text);
}

// The name as the console shows it (a stand-in may be shorter than what it
// stands for), left-aligned in 13 columns; after a longer one the row goes on
// on the next line.
void PrintNameColumn(std::string_view name) {
  const std::string shown = ConsoleName(name);
  PrintText(shown);
  PrintText(shown.size() < 13 ? std::string(13 - shown.size(), ' ') : std::string(kNextLineIndent));
}

}  // namespace

CommandResult List(ArchiveReader& reader, bool verbose) {
  std::uint32_t count = 0;
  std::uint32_t totalOriginal = 0;  // wraps like the format's sizes
  std::uint32_t totalPacked = 0;
  while (reader.NextMatchingItem() != 0) {
    if (count == 0) PrintText(verbose ? kVerboseHeading : kBriefHeading);
    if (verbose) {
      PrintText(ConsoleName(reader.Name()));
      PrintText(kNextLineIndent);
    } else {
      PrintNameColumn(reader.BaseName());
    }
    PrintSizes(reader.OriginalSize(), reader.PackedSize());
    PrintTime(reader.LastWriteTime());
    PrintAttributes(reader.Attributes());
    PrintText(reader.IsGarbled() ? "*" : " ");
    PrintNumbers("%c", static_cast<char>('0' + reader.Method()));
    if (verbose) {
      const std::uint8_t host = reader.HostOs();
      PrintNumbers("\n%23s", std::string(host < kHostOsNames.size() ? kHostOsNames[host] : kUnknownHostOs).c_str());
      PrintNumbers(" %10u", static_cast<unsigned>(reader.DictSizeKb()));
      PrintNumbers("  %u", static_cast<unsigned>(reader.FormatVersion() >> 8));
      PrintNumbers(".%02u", static_cast<unsigned>(reader.FormatVersion() & 0xFF));
      PrintTime(reader.CreationTime());
      PrintTime(reader.LastAccessTime());
    }
    PrintText("\n");
    ++count;
    totalOriginal += reader.OriginalSize();
    totalPacked += reader.PackedSize();
  }
  if (count == 0) {
    PrintText("No files");
  } else {
    PrintNumbers("------------ ---------- ---------- -----\n%6lu files ", static_cast<unsigned long>(count));
    PrintSizes(totalOriginal, totalPacked);
  }
  PrintText("\n");
  return kResultOk;
}
