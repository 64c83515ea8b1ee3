// One rewrite of an archive, for every front end that changes archives: the
// old archive (when there is one) is read under an exclusive lock, a
// complete new archive is written under the temporary name beside the file
// it replaces, and that one file takes the archive's place in one rename
// while the lock is held. Every way out that does not put it in place (an
// error, an exception passing, the destructor) removes the temporary
// archive, and so does an interrupt while it exists; the old archive then
// stays as it was.
//
// Errors are the TT exceptions of the program, with its texts and exit
// codes: a refused archive name carries kExitError, an old file that is no
// archive kExitNotAnArchive, a temporary archive that cannot be created
// kExitTemporaryArchive. Nothing is printed; the caller is told what
// happened and speaks of it in its own way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "platform/FileTime.h"
#include "platform/MaskList.h"

// The header fields of a new item that come from its source (step A of an
// add): the rest are set by the item pipeline.
struct NewItem {
  std::string Name;       // as stored, '\' between directories
  FileTime CreationTime;  // local times, as an archive stores them; 0 = none
  FileTime LastAccessTime;
  FileTime LastWriteTime;
  std::uint32_t Attributes = 0;  // only the low 8 bits are stored
  std::uint32_t Size = 0;
};

// Starts `item` in `writer`: its name and the fields its source gives.
void StartNewItem(ArchiveWriter& writer, const NewItem& item);

class ArchiveRewrite {
 public:
  // What the rewrite finds under the archive's name, as the caller judged it.
  enum class OldArchive {
    Read,     // an archive whose items are read: locked until the new one is in place
    Replace,  // a file that is replaced unread
    None,     // nothing: the new archive never replaces one made meanwhile
  };

  // `archiveName` as the user named it (the errors speak of it). A name
  // that is a symbolic link stands for the file it names, which is the one
  // replaced (the link stays a link). A name, or a linked file, with the
  // temporary archive's extension is refused: it would be its own
  // temporary archive.
  explicit ArchiveRewrite(std::string_view archiveName);
  ~ArchiveRewrite() { Discard(); }
  ArchiveRewrite(const ArchiveRewrite&) = delete;
  ArchiveRewrite& operator=(const ArchiveRewrite&) = delete;

  const std::string& ArchiveName() const { return Name; }
  // The file that is replaced or removed: the archive name, or the file a
  // link at it names.
  const std::string& ArchiveFile() const { return Target; }
  // Beside ArchiveFile(), with the extension ".$$$".
  const std::string& TemporaryName() const { return PlannedTemporary; }

  // Opens the old archive (OldArchive::Read), its items selected by
  // `filter` (which must outlive the rewrite), and checks its signature;
  // then creates the temporary archive with the permissions and owner of
  // the file it is to replace (none for a new archive).
  void Start(OldArchive old, const MaskList& filter);
  // The same, every old item selected.
  void Start(OldArchive old) { Start(old, EveryItem); }

  bool ReadsOldArchive() const { return Old == OldArchive::Read; }
  ArchiveReader& OldReader() { return Reader; }
  ArchiveWriter& Writer() { return NewArchive; }

  // Copies the old reader's current item into the new archive, byte for
  // byte (its garbling included).
  void CopyOldItem();
  // Starts a new item: its name and the fields its source gives; the item
  // pipeline writes the packed data and the writer's WriteItemHeader ends it.
  void StartItem(const NewItem& item);

  // Puts the new archive in place: synced first, then one rename while the
  // old archive's lock is held (where the system lets an open file be
  // renamed), so no other run reads the old contents in between. Throws
  // "Can not rename ..." (the old archive stays) when the system refuses.
  void PutInPlace();
  // For a rewrite that left no item: the temporary archive goes, and so
  // does the old archive when it was read (an emptied archive is not kept).
  // True when an old archive was removed; throws "Can not delete ..." when
  // it could not be.
  bool RemoveEmptiedArchive();
  // Removes the temporary archive; nothing once it is in place. The old
  // archive stays.
  void Discard();

 private:
  const std::string Name;
  const std::string Target;
  const std::string PlannedTemporary;
  MaskList EveryItem;
  OldArchive Old = OldArchive::None;
  ArchiveReader Reader;
  ArchiveWriter NewArchive;
  std::string TemporaryFile;  // the temporary archive while it exists; empty before and after
};
