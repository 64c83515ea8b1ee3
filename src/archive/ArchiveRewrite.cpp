#include "archive/ArchiveRewrite.h"

#include <optional>
#include <string>

#include "archive/ArchiveNames.h"
#include "common/ExitCodes.h"
#include "common/Exceptions.h"
#include "platform/File.h"
#include "platform/InterruptCleanup.h"
#include "platform/MatchMask.h"
#include "platform/TestPause.h"

namespace {

// AT_FDCWD: names are relative to the working directory.
constexpr int kCleanupRelativeToWorkingDirectory = -100;

// An archive that is its own temporary file would be deleted before it is read.
void RefuseTemporaryExtension(const std::string& name) {
  if (HasTemporaryExtension(name)) {
    throw TTMyExceptionCodeMessage(kExitError, "The archive name " + name +
                                                   " has the extension of the temporary archive, " +
                                                   std::string(kTemporaryExtension));
  }
}

// The archive name as given is refused before the link is looked at, so a
// refused name is never touched.
std::string CheckedName(std::string_view archiveName) {
  std::string name(archiveName);
  RefuseTemporaryExtension(name);
  return name;
}

// A link at the name that may not be followed is refused as a file that
// cannot be opened.
std::string CheckedTarget(const std::string& archiveName) {
  const std::optional<std::string> target = ResolveLinkedName(archiveName);
  if (!target) throw TTMyExceptionMessage("Can not open " + archiveName);
  RefuseTemporaryExtension(*target);
  return *target;
}

}  // namespace

ArchiveRewrite::ArchiveRewrite(std::string_view archiveName)
    : Name(CheckedName(archiveName)), Target(CheckedTarget(Name)), PlannedTemporary(BuildTemporaryName(Target)) {
  EveryItem.AddMask(std::string(kEveryFileMask));
}

void ArchiveRewrite::Start(OldArchive old, const MaskList& filter) {
  Old = old;
  if (Old == OldArchive::Read) {
    Reader.Open(filter, Target, File::Lock::Exclusive);
    CheckArchiveSignature(Reader, Name);
  }
  NewArchive.Create(PlannedTemporary, 0, Name);
  TemporaryFile = PlannedTemporary;
  SetInterruptCleanup(kCleanupRelativeToWorkingDirectory, TemporaryFile);
  const bool permissions = Old == OldArchive::Read      ? NewArchive.TakePermissionsOf(Reader)
                           : Old == OldArchive::Replace ? NewArchive.TakePermissionsOf(Target)
                                                        : true;
  if (!permissions) throw TTMyExceptionMessage("Can not set the permissions of " + TemporaryFile);
}

void ArchiveRewrite::CopyOldItem() {
  NewArchive.SetItemName(Reader.Name());
  CopyItemData(Reader, NewArchive);
  NewArchive.CopyHeader(Reader.Header());
  NewArchive.WriteItemHeader();
}

void StartNewItem(ArchiveWriter& writer, const NewItem& item) {
  writer.SetItemName(item.Name);
  writer.SetCreationTime(item.CreationTime);
  writer.SetLastAccessTime(item.LastAccessTime);
  writer.SetLastWriteTime(item.LastWriteTime);
  writer.SetAttributes(item.Attributes & 0xFF);
  writer.SetOriginalSize(item.Size);
}

void ArchiveRewrite::StartItem(const NewItem& item) { StartNewItem(NewArchive, item); }

// The new archive reaches the disk before it takes the old one's place, so a
// crash right after the swap cannot leave a partial archive under the name;
// one rename, never a removal first.
void ArchiveRewrite::PutInPlace() {
  if (!NewArchive.Flush()) throw TTMyExceptionMessage("Can not write " + TemporaryFile);
  ZOQ_TEST_PAUSE("replace");
  // Whatever has the temporary name now is what the rename moves: it must
  // still be the file this run wrote, never one put there meanwhile.
  if (!NewArchive.HoldsItsName()) throw TTMyExceptionMessage("Can not rename " + TemporaryFile + " to " + Target);
  if (!OpenFilesCanBeRenamed()) {
    Reader.Close();
    if (!NewArchive.Close()) throw TTMyExceptionMessage("Can not write " + TemporaryFile);
  }
  ClearInterruptCleanup();
  const bool renamed =
      Old != OldArchive::None ? RenameFile(TemporaryFile, Target) : RenameFileNoReplace(TemporaryFile, Target);
  if (!renamed) {
    SetInterruptCleanup(kCleanupRelativeToWorkingDirectory, TemporaryFile);
    throw TTMyExceptionMessage("Can not rename " + TemporaryFile + " to " + Target);
  }
  TemporaryFile.clear();
  // Every byte was synced above; the descriptors only let go of the locks.
  NewArchive.Close();
  Reader.Close();
}

bool ArchiveRewrite::RemoveEmptiedArchive() {
  Discard();
  if (Old != OldArchive::Read) return false;
  // Removed while it is still held, so it is the file that was read.
  if (!Reader.RemoveArchiveFile()) throw TTMyExceptionMessage("Can not delete " + Name);
  return true;
}

void ArchiveRewrite::Discard() {
  if (TemporaryFile.empty()) return;
  ClearInterruptCleanup();
  NewArchive.Discard();
  TemporaryFile.clear();
}
