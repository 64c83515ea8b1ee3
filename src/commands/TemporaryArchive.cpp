#include "commands/TemporaryArchive.h"

#include <utility>

#include "common/Exceptions.h"
#include "platform/File.h"
#include "platform/InterruptCleanup.h"
#include "platform/TestPause.h"

namespace {

// AT_FDCWD: names are relative to the working directory.
constexpr int kCleanupRelativeToWorkingDirectory = -100;

}  // namespace

TemporaryArchive::TemporaryArchive(ArchiveWriter& writer, std::string name)
    : Writer(writer), PlannedName(std::move(name)) {}

void TemporaryArchive::Create(const std::string& archiveName, const std::string* replaced) {
  Writer.Create(PlannedName, 0, archiveName);
  FileName = PlannedName;
  SetInterruptCleanup(kCleanupRelativeToWorkingDirectory, FileName);
  if (replaced != nullptr && !CopyFilePermissions(*replaced, FileName)) {
    throw TTMyExceptionMessage("Can not set the permissions of " + FileName);
  }
}

// The new archive reaches the disk before it takes the old one's place, so a
// crash right after the swap cannot leave a partial archive under the name;
// one rename, never a removal first.
void TemporaryArchive::PutInPlace(ArchiveReader& reader, const std::string& target, bool replaceExisting) {
  if (!Writer.Flush()) throw TTMyExceptionMessage("Can not write " + FileName);
  TestPausePoint("replace");
  if (!OpenFilesCanBeRenamed()) {
    reader.Close();
    if (!Writer.Close()) throw TTMyExceptionMessage("Can not write " + FileName);
  }
  ClearInterruptCleanup();
  const bool renamed = replaceExisting ? RenameFile(FileName, target) : RenameFileNoReplace(FileName, target);
  if (!renamed) {
    SetInterruptCleanup(kCleanupRelativeToWorkingDirectory, FileName);
    throw TTMyExceptionMessage("Can not rename " + FileName + " to " + target);
  }
  FileName.clear();
  // Every byte was synced above; the descriptors only let go of the locks.
  Writer.Close();
  reader.Close();
}

void TemporaryArchive::Discard() {
  if (FileName.empty()) return;
  ClearInterruptCleanup();
  Writer.Discard();
  FileName.clear();
}
