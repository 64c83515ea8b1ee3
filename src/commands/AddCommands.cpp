// "a": building a new archive from the files found, or updating an old one
// by copying the items that stay and appending the files found.
#include <cstdint>
#include <string>

#include "commands/Commands.h"
#include "common/ConsoleName.h"
#include "commands/ConsoleReport.h"
#include "common/Exceptions.h"
#include "common/PathSeparators.h"
#include "common/RunSettings.h"
#include "commands/ConsoleItemCoders.h"
#include "platform/DirectoryScanner.h"
#include "platform/File.h"

namespace {

// Sizes are 32-bit in the format: a file of 4 GB or more cannot be an item.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

// Scan entries that may become items: never the archive or its temporary
// file under another spelling of their names.
bool NextFile(DirectoryScanner& scanner, const MaskList& masks) {
  while (scanner.Next() == 0) {
    if (masks.IsExcludedId(scanner.GetId())) continue;
    if (scanner.GetSize64() > kMaxFileSize)
      throw TTMyExceptionMessage("File too large for an archive (4 GB or more): " + scanner.CurrentPath());
    return true;
  }
  return false;
}

// Step A: the header fields that come from the directory entry.
void StartItem(const DirectoryScanner& scanner, ArchiveWriter& writer) {
  writer.SetItemName(scanner.CurrentPath());
  FileTime t;
  scanner.GetCreationTime(t);
  writer.SetCreationTime(t);
  scanner.GetLastAccessTime(t);
  writer.SetLastAccessTime(t);
  scanner.GetLastWriteTime(t);
  writer.SetLastWriteTime(t);
  writer.SetAttributes(scanner.GetAttributes() & 0xFF);
  writer.SetOriginalSize(scanner.GetSize());
}

void CopyOldItem(ArchiveReader& reader, ArchiveWriter& writer) {
  writer.SetItemName(reader.Name());
  CopyItemData(reader, writer);
  writer.CopyHeader(reader.Header());
  writer.WriteItemHeader();
}


}  // namespace

CommandResult Create(const MaskList& masks, ArchiveWriter& writer, bool recurse) {
  PrintText("\nCreating archive : " + gRunSettings.ArchiveName + "\n");
  DirectoryScanner scanner(masks, recurse, 0);
  std::uint32_t count = 0;
  std::uint32_t totalOriginal = 0;
  std::uint32_t totalPacked = 0;
  while (NextFile(scanner, masks)) {
    StartItem(scanner, writer);
    const std::uint32_t size = writer.OriginalSize();
    PrintReportLine(TextWithName("Adding ", scanner.CurrentPath()));
    ColumnReturn();
    PrintSizeColumn(size);
    ConsoleItemCompressor compressor(writer, gRunSettings);
    if (const int result = compressor.CompressItem(); result != 0) return result;
    PrintSizeColumn(writer.PackedSize());
    writer.WriteItemHeader();
    PrintPercentLine(writer.PackedSize(), size);
    totalOriginal += size;
    totalPacked += writer.PackedSize();
    ++count;
  }
  PrintTotals(count, totalOriginal, totalPacked);
  return count == 0 ? kResultNothingAdded : kResultOk;
}

CommandResult Update(const MaskList& masks, ArchiveReader& reader, ArchiveWriter& writer, bool recurse) {
  PrintText("\nUpdating archive : " + gRunSettings.ArchiveName + "\n");
  DirectoryScanner scanner(masks, recurse, 0);
  while (reader.NextItem() != 0) {
    if (KeepOldItem(masks, reader.Name(), recurse)) CopyOldItem(reader, writer);
  }
  std::uint32_t count = 0;
  while (NextFile(scanner, masks)) {
    StartItem(scanner, writer);
    PrintReportLine(TextWithName("Adding ", scanner.CurrentPath()));
    ConsoleItemCompressor compressor(writer, gRunSettings);
    if (const int result = compressor.CompressItem(); result != 0) return result;
    writer.WriteItemHeader();
    PrintPercentLine(writer.PackedSize(), writer.OriginalSize());
    ++count;
  }
  PrintFileCount(count);
  return kResultOk;
}

bool KeepOldItem(const MaskList& masks, std::string_view storedName, bool recurse) {
  // Exact: a stored name may hold '?' or '*' and must not match other files.
  if (!PathExists(storedName)) return true;
  if (!masks.MatchesAny(GetFileNamePart(storedName))) return true;
  // The scan adds the file again: at the top level always, below it only
  // when recursing.
  return HasPathSeparator(storedName) && !recurse;
}
