// "x", "e" and "t": the selected items in archive order, each prepared
// (name check, directories, overwrite questions) and handed to the pipeline.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/Commands.h"
#include "commands/ConsoleReport.h"
#include "common/Exceptions.h"
#include "common/RunSettings.h"
#include "commands/ConsoleItemCoders.h"
#include "platform/File.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A stored name is used as a path only when it stays below the output
// directory: no leading separator, no drive or stream colon, no '..'
// component, and a last component that names a file. Both separators count,
// since the file system here takes '/' as well.
bool IsSafeItemPath(std::string_view name) {
  if (name.empty() || IsSeparator(name.front()) || IsSeparator(name.back())) return false;
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string BuildOutputPath(std::string_view name) {
  std::string path;
  if (gRunSettings.UseOutputDir) {
    path = gRunSettings.OutputDir;
    if (!path.empty() && !IsSeparator(path.back())) path += '\\';
  }
  path += name;
  return path;
}

// Creates every missing directory level of the path (not its last
// component), reporting each one created.
void CreateDirectories(const std::string& path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!IsSeparator(path[i]) || i == 0) continue;
    const std::string level = path.substr(0, i);
    if (CreateDirectory(level)) PrintText("Creating " + level + "\n");
  }
}

enum class Target { Use, Skip };

// Settles what to do about an existing file of the target's name: replace it,
// extract under a name the user types, or skip the item.
Target ResolveTarget(std::string& target) {
  if (gRunSettings.AssumeYes) {
    if (FileExists(target)) RemoveFile(target);
    return Target::Use;
  }
  while (FileExists(target)) {
    PrintText("\n" + target);
    if (Query(" is same or newer. Owerwrite ")) {
      RemoveFile(target);
      return Target::Use;
    }
    if (!Query("extract to a new filename ")) return Target::Skip;
    PrintText("Enter new filename: ");
    std::fflush(stdout);
    std::string typed;
    switch (ReadInputWord(typed, kMaxNameLength, stdin)) {
      case InputWord::Ok:
        break;
      case InputWord::End:
        return Target::Skip;
      case InputWord::TooLong:
        throw TTMyExceptionMessage("A file name may have at most " + std::to_string(kMaxNameLength) +
                                   " characters");
    }
    target = typed;
  }
  return Target::Use;
}

}  // namespace

CommandResult Extract(ArchiveReader& reader, std::uint32_t mode) {
  std::uint32_t count = 0;
  std::uint32_t totalOriginal = 0;
  std::uint32_t totalPacked = 0;
  while (reader.NextMatchingItem() != 0) {
    const std::string name(mode == kExtractNameParts ? reader.BaseName() : std::string_view(reader.Name()));
    std::string report;
    std::string target;
    if (mode == kExtractTest) {
      report = "Testing " + name;
    } else {
      if (!IsSafeItemPath(name)) {
        PrintText("Skipping " + reader.Name() + ": not a safe relative path\n");
        continue;
      }
      const std::string outputPath = BuildOutputPath(name);
      CreateDirectories(outputPath);
      target = outputPath;
      if (ResolveTarget(target) == Target::Skip) continue;
      report = "Extracting " + outputPath;
      if (target != outputPath) report += " to " + target;
    }
    PrintReportLine(report);
    ColumnReturn();
    PrintSizeColumn(reader.OriginalSize());
    PrintSizeColumn(reader.PackedSize());
    totalOriginal += reader.OriginalSize();
    totalPacked += reader.PackedSize();

    ConsoleItemExtractor extractor(reader, mode);
    if (const int result = extractor.ExtractItem(target); result != 0) return result;
    PrintText("  Ok\n");
    ++count;
  }
  PrintTotals(count, totalOriginal, totalPacked);
  return kResultOk;
}
