// Builds a new archive item by item. The header space of an item is reserved
// first, its packed data written behind it, and the header filled in last,
// when the packed size and CRC are known.
//
// Every write is checked: a failed write throws "Can not write " + archive
// name, and an archive that would reach 4 GB throws before the limit is
// passed, so no size or offset is ever cut to its low 32 bits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/ArchiveByteSink.h"
#include "archive/ArchiveFile.h"

class ArchiveReader;

class ArchiveWriter : public ArchiveFile {
 public:
  ArchiveWriter() = default;
  ~ArchiveWriter() { Close(); }

  // Creates `temporaryName` as a new file, held alone from before the name
  // exists, and writes the archive header. A file already at that name is
  // never opened for writing or written through: a link there, or a file
  // shown to be left by an earlier run (this run can open it alone), is
  // removed and the creation tried again, a few times; a file that cannot
  // be opened (another user's) or that a run holds stays. When it cannot be
  // created, throws TTMyExceptionCodeMessage(kExitTemporaryArchive, "Can not
  // open " + archiveName).
  void Create(std::string_view temporaryName, std::uint16_t flags, std::string_view archiveName);
  // The same into `sink` from its offset 0 (nothing is created or removed;
  // `shownName` is the name errors speak of). `sink` must outlive the
  // writer's use of it (until Close).
  void Create(ArchiveByteSink& sink, std::uint16_t flags, std::string_view shownName);
  // Gives the new file the permissions and owner of the archive it is to
  // replace, through its own handle: the old archive held by `old`, or the
  // file of that name.
  [[nodiscard]] bool TakePermissionsOf(const ArchiveFile& old);
  [[nodiscard]] bool TakePermissionsOf(std::string_view name);
  // Whether the name Create made still names the file this writer holds.
  bool HoldsItsName() const;

  // Starts a new item: reserves 56 + name length bytes for its header and
  // positions the file behind them. Names longer than 65535 bytes throw.
  void SetItemName(std::string_view name);

  void SetPackedSize(std::uint32_t v) { CurrentHeader.PackedSize = v; }
  void SetOriginalSize(std::uint32_t v) { CurrentHeader.OriginalSize = v; }
  void SetCreationTime(const FileTime& v) { CurrentHeader.CreationTime = v; }
  void SetLastAccessTime(const FileTime& v) { CurrentHeader.LastAccessTime = v; }
  void SetLastWriteTime(const FileTime& v) { CurrentHeader.LastWriteTime = v; }
  void SetFileCrc(std::uint32_t v) { CurrentHeader.FileCrc = v; }
  void SetMethod(std::uint8_t v) { CurrentHeader.Method = v; }
  void SetDictSizeKb(std::uint16_t v) { CurrentHeader.DictSizeKb = v; }
  void SetAttributes(std::uint32_t v) { CurrentHeader.Attributes = v; }

  const std::string& ItemName() const { return CurrentName; }
  std::uint32_t OriginalSize() const { return CurrentHeader.OriginalSize; }
  std::uint32_t PackedSize() const { return CurrentHeader.PackedSize; }
  const ItemHeader& Header() const { return CurrentHeader; }

  // Takes over another archive's header whole (its flags included).
  void CopyHeader(const ItemHeader& header);
  // Writes the current item's header and name into the reserved space.
  void WriteItemHeader();
  // Cuts the archive back to the start of the current item's packed data.
  void RewindItemData();
  // Gives up the current item (its header not written): the archive is cut
  // back to where the item began, and the next item starts there.
  void DropItem();

  void WriteBytes(std::span<const std::uint8_t> buffer);
  // Garbles the caller's buffer in place, then writes it.
  void WritePacked(std::span<std::uint8_t> buffer);

  // Forces the written bytes to disk; false when the system refuses.
  [[nodiscard]] bool Flush();
  // Closes the file (it is not deleted); false when the system refuses.
  bool Close();
  // Removes the file this writer created, while it is still held when it is
  // open, and closes the writer. Nothing when nothing was created.
  void Discard();

 private:
  void CheckRoom(std::uint64_t endOffset) const;
  void WriteHeader(std::uint16_t flags);
  // The archive file's operations, or the external sink's when there is one.
  bool SeekTo(std::uint64_t position);
  bool WriteRaw(std::span<const std::uint8_t> buffer);
  bool CutAt(std::uint64_t length);

  ArchiveByteSink* External = nullptr;  // instead of ArchiveHandle when set

  std::string ArchiveName;
  std::string TemporaryName;   // the file Create made; empty when none
  std::uint64_t Position = 0;  // offset of the current item
  std::uint64_t WriteEnd = 0;  // offset behind the last byte written
  bool Copied = false;
};

// Copies the reader's current packed data to the writer unchanged (garbled
// bytes stay garbled). Throws when the data runs past the old archive's end.
void CopyItemData(ArchiveReader& reader, ArchiveWriter& writer);
