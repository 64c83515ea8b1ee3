// "x", "e" and "t": the selected items in archive order, each prepared
// (name check, directories, overwrite questions) and handed to the pipeline.
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/SafeItemPath.h"
#include "coding/ItemDirectory.h"
#include "commands/Commands.h"
#include "commands/ConsoleReport.h"
#include "common/Exceptions.h"
#include "common/PathSeparators.h"
#include "common/RunSettings.h"
#include "commands/ConsoleItemCoders.h"
#include "common/ConsoleName.h"
#include "platform/DirectoryHandle.h"
#include "platform/File.h"

namespace {

std::string BuildOutputPath(std::string_view name) {
  std::string path;
  if (gRunSettings.UseOutputDir) {
    path = gRunSettings.OutputDir;
    if (!path.empty() && !IsPathSeparator(path.back())) path += '\\';
  }
  path += name;
  return path;
}

// The directory part of a name the user typed, as it stands.
std::string_view DirectoryPart(std::string_view path) {
  return path.substr(0, path.size() - GetFileNamePart(path).size());
}

enum class Target { Use, Skip };

// Settles what to do about an existing file of the target's name: replace it
// (only once the item has been decoded and checked, so the old file stays
// until then), extract under a name the user types, or skip the item.
Target ResolveTarget(std::string& target) {
  if (gRunSettings.AssumeYes) return Target::Use;
  while (FileExists(target)) {
    PrintText(TextWithName("\n", target));
    if (Query(" is same or newer. Owerwrite ")) return Target::Use;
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
  bool skippedUnsafe = false;
  while (reader.NextMatchingItem() != 0) {
    const std::string name(mode == kExtractNameParts ? reader.BaseName() : std::string_view(reader.Name()));
    std::string report;
    std::string target;
    DirectoryHandle directory;
    std::string_view fileName;
    if (mode == kExtractTest) {
      report = TextWithName("Testing ", name);
    } else {
      if (!IsSafeItemPath(name)) {
        PrintText(TextWithName("Skipping ", reader.Name()) + ": not a safe relative path\n");
        skippedUnsafe = true;
        continue;
      }
      const std::string outputPath = BuildOutputPath(name);
      const auto reportCreated = [](const std::string& level) {
        PrintText(TextWithName("Creating ", level) + "\n");
      };
      if (OpenItemDirectory(outputPath, outputPath.size() - name.size(), directory, reportCreated) ==
          ItemDirectory::SymbolicLink) {
        PrintText(TextWithName("Skipping ", reader.Name()) + ": path goes through a symbolic link\n");
        skippedUnsafe = true;
        continue;
      }
      target = outputPath;
      if (ResolveTarget(target) == Target::Skip) continue;
      report = TextWithName("Extracting ", outputPath);
      if (target != outputPath) {
        report += TextWithName(" to ", target);
        directory.Open(DirectoryPart(target));
      }
      fileName = GetFileNamePart(target);
    }
    PrintReportLine(report);
    ColumnReturn();
    PrintSizeColumn(reader.OriginalSize());
    PrintSizeColumn(reader.PackedSize());
    totalOriginal += reader.OriginalSize();
    totalPacked += reader.PackedSize();

    ConsoleItemExtractor extractor(reader, mode);
    if (const int result = extractor.ExtractItem(directory, fileName, target); result != 0) return result;
    PrintText("  Ok\n");
    ++count;
  }
  PrintTotals(count, totalOriginal, totalPacked);
  return skippedUnsafe ? kResultItemsSkipped : kResultOk;
}
