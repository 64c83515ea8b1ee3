// "x", "e" and "t": the selected items in archive order, each prepared
// (name check, directories, overwrite questions) and handed to the pipeline.
#include <cstdint>
#include <cstdio>
#include <string>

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


// A stored name is used as a path only when it stays below the output
// directory: no leading separator, no drive or stream colon, no '..'
// component, and a last component that names a file. Both separators count,
// since the file system here takes '/' as well.
bool IsSafeItemPath(std::string_view name) {
  if (name.empty() || IsPathSeparator(name.front()) || IsPathSeparator(name.back())) return false;
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string BuildOutputPath(std::string_view name) {
  std::string path;
  if (gRunSettings.UseOutputDir) {
    path = gRunSettings.OutputDir;
    if (!path.empty() && !IsPathSeparator(path.back())) path += '\\';
  }
  path += name;
  return path;
}

enum class ItemDirectory { Open, SymbolicLink, Blocked };

// Creates and enters every level of the output path but its last component.
// The output directory's own levels (before `itemStart`) are made by path,
// as the user named them, links and all; the levels that come from the
// item's name are entered one at a time from there and never through a
// symbolic link. Each level created is reported. Blocked (a file in the way,
// no permission) leaves the directory closed, so that the file's creation
// fails with its own error.
ItemDirectory OpenItemDirectory(const std::string& path, std::size_t itemStart, DirectoryHandle& directory) {
  for (std::size_t i = 1; i < itemStart; ++i) {
    if (!IsPathSeparator(path[i])) continue;
    const std::string level = path.substr(0, i);
    if (CreateDirectory(level)) PrintText(TextWithName("Creating ", level) + "\n");
  }
  if (!directory.Open(std::string_view(path).substr(0, itemStart))) return ItemDirectory::Blocked;
  std::size_t start = itemStart;
  for (std::size_t i = itemStart; i < path.size(); ++i) {
    if (!IsPathSeparator(path[i])) continue;
    const std::string_view level = std::string_view(path).substr(start, i - start);
    start = i + 1;
    if (level.empty()) continue;
    switch (directory.Enter(level)) {
      case DirectoryHandle::Step::Created:
        PrintText(TextWithName("Creating ", path.substr(0, i)) + "\n");
        break;
      case DirectoryHandle::Step::Entered:
        break;
      case DirectoryHandle::Step::SymbolicLink:
        return ItemDirectory::SymbolicLink;
      case DirectoryHandle::Step::Failed:
        directory.Close();
        return ItemDirectory::Blocked;
    }
  }
  return ItemDirectory::Open;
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
      if (OpenItemDirectory(outputPath, outputPath.size() - name.size(), directory) ==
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
