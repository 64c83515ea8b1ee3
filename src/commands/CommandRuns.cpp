#include "commands/CommandRuns.h"

#include <string>
#include <string_view>

#include "archive/ArchiveNames.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveRewrite.h"
#include "commands/Commands.h"
#include "commands/ConsoleReport.h"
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
  CheckArchiveSignature(reader, archiveName);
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
  CheckArchiveSignature(reader, archiveName);
  List(reader, verbose);
}

void RunDeleteCommand(const CommandRequest& request) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  ArchiveRewrite rewrite(archiveName);
  CheckPresence(archiveName);
  rewrite.Start(ArchiveRewrite::OldArchive::Read, request.Masks);
  PrintArchiveLine("Updating", archiveName);
  const CommandResult result = Delete(rewrite);
  if (result == kResultOk) {
    rewrite.PutInPlace();
    return;
  }
  rewrite.Discard();
  if (result == kResultArchiveEmpty) {
    PrintText("\nDeleting empty archive ");
    PrintText(rewrite.ArchiveFile());
    rewrite.RemoveEmptiedArchive();
    return;
  }
  throw TTMyExceptionCode(result);
}

void RunAddCommand(CommandRequest& request) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  MaskList& masks = request.Masks;
  ArchiveRewrite rewrite(archiveName);
  ExcludeName(masks, rewrite.TemporaryName());
  ExcludeName(masks, BuildTemporaryName(archiveName));
  ExcludeName(masks, archiveName);
  ExcludeExistingFile(masks, archiveName);

  const bool archiveExists = FileExists(archiveName);
  rewrite.Start(archiveExists ? ArchiveRewrite::OldArchive::Read : ArchiveRewrite::OldArchive::None);
  // Only now is the file of the temporary name the one this run writes.
  ExcludeExistingFile(masks, rewrite.TemporaryName());
  if (request.Password) {
    rewrite.Writer().SetPassword(*request.Password);
  }
  const AddResult added =
      archiveExists ? Update(masks, rewrite, request.Recurse) : Create(masks, rewrite, request.Recurse);
  if (added.Result == kResultOk) {
    rewrite.PutInPlace();
  } else {
    rewrite.Discard();
    if (added.Result != kResultNothingAdded || archiveExists) throw TTMyExceptionCode(added.Result);
  }
  // The skip lines have said which files stayed out; only the exit code (1)
  // is left to tell.
  if (added.NamesSkipped) throw TTMyException{};
}
