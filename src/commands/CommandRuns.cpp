#include "commands/CommandRuns.h"

#include <string>
#include <string_view>

#include "archive/ArchiveNames.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "commands/Commands.h"
#include "commands/ConsoleReport.h"
#include "commands/TemporaryArchive.h"
#include "common/ExitCodes.h"
#include "common/Exceptions.h"
#include "common/RunSettings.h"
#include "platform/File.h"
#include "platform/FileId.h"
#include "common/PathSeparators.h"

namespace {

void CheckPresence(const std::string& archiveName) {
  if (!FileExists(archiveName)) {
    throw TTMyExceptionCodeMessage(kExitArchiveNotFound, "Can't find \n" + archiveName);
  }
}

void CheckSignature(const ArchiveReader& reader, const std::string& archiveName) {
  if (!reader.IsArchive()) {
    throw TTMyExceptionCodeMessage(kExitNotAnArchive, archiveName + "\n is not .ZOQ archive ");
  }
}

void CheckExtractResult(CommandResult result) {
  if (result == kResultCrcError) {
    throw TTMyExceptionCodeMessage(kExitDamagedArchive, "CRC error");
  }
  if (result == kResultUnknownMethod) {
    throw TTMyExceptionCodeMessage(kExitUnknownMethod, "ERROR: unknown method");
  }
  // The skip lines have said it all; only the exit code (1) is left to tell.
  if (result == kResultItemsSkipped) {
    throw TTMyException{};
  }
}

void PrintArchiveLine(std::string_view word, std::string_view archiveName) {
  PrintText(word);
  PrintText(" archive: ");
  PrintText(archiveName);
  PrintText("\n");
}

// An archive that is its own temporary file would be deleted before it is read.
void RefuseTemporaryExtension(const std::string& archiveName) {
  if (HasTemporaryExtension(archiveName)) {
    throw TTMyExceptionMessage("The archive name " + archiveName + " has the extension of the temporary archive, " +
                               std::string(kTemporaryExtension));
  }
}

// The archive a changing command works on: behind a symbolic link, the file
// the link names, so that the new archive takes its place and the link stays.
std::string ReplacedFile(const std::string& archiveName) {
  std::string target = ResolveLinkedName(archiveName);
  RefuseTemporaryExtension(target);
  return target;
}

// Keeps the archive and its temporary file out of the directory scan under
// any spelling: by the name as given, with '/' read as a backslash like the
// scan's relative paths, and by file identity (ExcludeExistingFile).
void ExcludeName(MaskList& masks, std::string_view name) {
  const std::string withBackslashes = WithBackslashes(name);
  masks.AddExcludedName(std::string(name));
  if (withBackslashes != name) {
    masks.AddExcludedName(withBackslashes);
  }
}

void ExcludeExistingFile(MaskList& masks, std::string_view name) {
  FileId id;
  if (GetFileIdentity(name, id)) {
    masks.AddExcludedId(id);
  }
}

}  // namespace

void RunExtractCommand(const CommandRequest& request, std::uint32_t mode) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  CheckPresence(archiveName);
  ArchiveReader reader;
  reader.Open(request.Masks, archiveName);
  CheckSignature(reader, archiveName);
  PrintArchiveLine("Processing", archiveName);
  if (request.Password) {
    reader.SetPassword(*request.Password);
  }
  CheckExtractResult(Extract(reader, mode));
}

void RunListCommand(const CommandRequest& request, bool verbose) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  CheckPresence(archiveName);
  ArchiveReader reader;
  reader.Open(request.Masks, archiveName);
  CheckSignature(reader, archiveName);
  List(reader, verbose);
}

void RunDeleteCommand(const CommandRequest& request) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  RefuseTemporaryExtension(archiveName);
  CheckPresence(archiveName);
  const std::string target = ReplacedFile(archiveName);
  ArchiveReader reader;
  reader.Open(request.Masks, target, File::Lock::Exclusive);
  CheckSignature(reader, archiveName);
  ArchiveWriter writer;
  TemporaryArchive temporary(writer, BuildTemporaryName(target));
  temporary.Create(archiveName, &target);
  PrintArchiveLine("Updating", archiveName);
  const CommandResult result = Delete(reader, writer);
  if (result == kResultOk) {
    temporary.PutInPlace(reader, target, true);
    return;
  }
  temporary.Discard();
  if (result == kResultArchiveEmpty) {
    PrintText("\nDeleting empty archive ");
    PrintText(archiveName);
    if (!reader.RemoveArchiveFile()) {
      throw TTMyExceptionMessage("Can not delete " + archiveName);
    }
    return;
  }
  throw TTMyExceptionCode(result);
}

void RunAddCommand(CommandRequest& request) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  MaskList& masks = request.Masks;
  RefuseTemporaryExtension(archiveName);
  const std::string target = ReplacedFile(archiveName);
  const std::string temporaryName = BuildTemporaryName(target);
  ExcludeName(masks, temporaryName);
  ExcludeName(masks, BuildTemporaryName(archiveName));
  ExcludeName(masks, archiveName);
  ExcludeExistingFile(masks, archiveName);

  const bool archiveExists = FileExists(archiveName);
  MaskList allItems;
  allItems.AddMask(std::string(kEveryFileMask));
  ArchiveReader reader;
  if (archiveExists) {
    reader.Open(allItems, target, File::Lock::Exclusive);
    CheckSignature(reader, archiveName);
  }
  ArchiveWriter writer;
  TemporaryArchive temporary(writer, temporaryName);
  temporary.Create(archiveName, archiveExists ? &target : nullptr);
  // Only now is the file of the temporary name the one this run writes.
  ExcludeExistingFile(masks, temporaryName);
  if (request.Password) {
    writer.SetPassword(*request.Password);
  }
  const CommandResult result =
      archiveExists ? Update(masks, reader, writer, request.Recurse) : Create(masks, writer, request.Recurse);
  if (result == kResultOk) {
    temporary.PutInPlace(reader, target, archiveExists);
    return;
  }
  temporary.Discard();
  if (result == kResultNothingAdded && !archiveExists) {
    return;
  }
  throw TTMyExceptionCode(result);
}
