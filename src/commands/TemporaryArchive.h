// The temporary archive from its creation until it is the archive. Every way
// out that does not put it in place (an error, a result that keeps the old
// archive, an exception passing) removes it, and so does an interrupt while
// it exists. Declare it after the writer, so that it is destroyed first,
// while the writer still holds the file.
#pragma once

#include <string>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"

class TemporaryArchive {
 public:
  TemporaryArchive(ArchiveWriter& writer, std::string name);
  ~TemporaryArchive() { Discard(); }
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;

  // Creates the file (the writer removes a stale file or link of the name
  // first) and gives it the permissions and owner of `replaced`, the archive
  // it is to replace (none for a new archive), before any item data is
  // written. `archiveName` is the name the errors speak of.
  void Create(const std::string& archiveName, const std::string* replaced);

  // Puts the new archive in the place of `target`: synced first, then one
  // rename while the reader's lock on the old archive is held (where the
  // system lets an open file be renamed), so no other run reads the old
  // contents in between. A new archive (`replaceExisting` false) never
  // replaces one that another run created meanwhile.
  void PutInPlace(ArchiveReader& reader, const std::string& target, bool replaceExisting);

  // Removes the temporary archive; nothing once it is in place.
  void Discard();

 private:
  ArchiveWriter& Writer;
  const std::string PlannedName;
  std::string FileName;  // the file while it exists; empty before and after
};
