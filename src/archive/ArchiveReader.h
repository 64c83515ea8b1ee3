// Walks the items of an existing archive in file order, filtered by the
// bare-name masks of a MaskList, and reads the current item's packed data.
//
// Damage never leads outside the file: a header or name that runs past the end
// of the archive, a header CRC that does not match, or a HeaderSize other than
// 56 + NameLength throws "Bad archive file header" (code 4). Offsets are kept
// in 64 bits, so sizes near 4 GB cannot wrap the walk back to an earlier item.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/ArchiveByteSource.h"
#include "archive/ArchiveFile.h"
#include "platform/FileId.h"
#include "platform/MaskList.h"

class ArchiveReader : public ArchiveFile {
 public:
  ArchiveReader() = default;
  ~ArchiveReader() { Close(); }

  // Opens the archive and reads its 8-byte header. The lock is shared for a
  // run that only reads the archive and exclusive for one that replaces it
  // (held until Close, so no other run reads the old contents meanwhile).
  // Throws TTMyExceptionMessage("Can not open " + name) when the file exists
  // but cannot be opened for reading or another run holds a conflicting lock.
  void Open(const MaskList& filter, std::string_view archiveName, File::Lock lock = File::Lock::Shared);
  // The same over bytes the caller delivers; `shownName` is the name errors
  // speak of. `source` must outlive the reader's use of it (until Close).
  void Open(const MaskList& filter, ArchiveByteSource& source, std::string_view shownName);
  // The first six bytes are the archive signature.
  bool IsArchive() const { return IsArchiveFlag; }

  // 1 at the next item whose bare name matches the filter, 0 at the end.
  int NextMatchingItem();
  // 0 at the end; else 1 when the next item matches the filter, 2 when not.
  int NextItem();
  // Where the current item's header starts; RestartAt(offset) makes that
  // item the next one NextItem or NextMatchingItem reads.
  std::uint64_t ItemOffset() const { return ItemStart; }
  void RestartAt(std::uint64_t offset) { Position = offset; }

  const std::string& Name() const { return CurrentName; }
  std::string_view BaseName() const;

  std::uint32_t PackedSize() const { return CurrentHeader.PackedSize; }
  std::uint32_t OriginalSize() const { return CurrentHeader.OriginalSize; }
  const FileTime& CreationTime() const { return CurrentHeader.CreationTime; }
  const FileTime& LastAccessTime() const { return CurrentHeader.LastAccessTime; }
  const FileTime& LastWriteTime() const { return CurrentHeader.LastWriteTime; }
  std::uint32_t FileCrc() const { return CurrentHeader.FileCrc; }
  std::uint8_t Method() const { return CurrentHeader.Method; }
  std::uint16_t DictSizeKb() const { return CurrentHeader.DictSizeKb; }
  std::uint16_t FormatVersion() const { return CurrentHeader.FormatVersion; }
  std::uint32_t Attributes() const { return CurrentHeader.Attributes; }
  std::uint8_t HostOs() const { return CurrentHeader.HostOs; }
  bool IsGarbled() const { return (CurrentHeader.ItemFlags & ITEM_FLAG_GARBLED) != 0; }
  const ItemHeader& Header() const { return CurrentHeader; }

  // Packed bytes of the current item the archive file does not hold (a
  // truncated archive) are delivered as zeros, so the damage shows as a CRC
  // error; ReachedEnd() then tells. Never reads beyond the current item.
  void ReadBytes(std::span<std::uint8_t> buffer);
  // ReadBytes, then un-garbles in place when a password is set.
  void ReadPacked(std::span<std::uint8_t> buffer);
  // True when a read of the current item's data ran past the archive's end.
  bool ReachedEnd() const { return ShortRead; }
  // The current item's packed data lies wholly inside the archive file.
  bool ItemDataIsComplete() const;

  // Whether `name` names the archive file being read (links followed),
  // whether this reader opened it or reads it through a byte source.
  bool IsArchiveNamed(std::string_view name) const;

  void Close();
  // Removes the archive file while it is still held (an emptied archive);
  // the reader is closed. False when the name no longer names it.
  bool RemoveArchiveFile();

 private:
  void ReadItemHeader();
  void ReadSignature();
  bool SeekTo(std::uint64_t position);
  bool ReadRaw(std::span<std::uint8_t> buffer);

  const MaskList* Filter = nullptr;
  ArchiveByteSource* External = nullptr;  // instead of ArchiveHandle when set
  std::string ArchiveName;
  std::uint64_t Position = 0;       // offset of the next item
  std::uint64_t ItemStart = 0;      // offset of the current item
  std::uint64_t End = 0;            // archive length, taken at Open
  std::uint64_t DataStart = 0;      // current item's packed data
  std::uint64_t DataRemaining = 0;  // packed bytes of the current item not yet read
  bool IsArchiveFlag = false;
  bool ShortRead = false;
  mutable FileId HeldId;  // the archive file's identity, once asked
  mutable bool HeldIdKnown = false;
};

// Throws TTMyExceptionCodeMessage(kExitNotAnArchive, shownName + "\n is not
// .ZOQ archive ") when the reader's file has no archive signature.
void CheckArchiveSignature(const ArchiveReader& reader, std::string_view shownName);
