// Writing an archive: the archive header, then per item the reserved header
// space, the packed data and finally the header itself.
#include "archive/ArchiveWriter.h"

#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "common/ExitCodes.h"
#include "common/Exceptions.h"
#include "platform/TestPause.h"
#include "streams/Stream.h"

namespace {

// Offsets and sizes of the format are 32-bit: the archive stays below 4 GB.
constexpr std::uint64_t kMaxArchiveLength = 0xFFFFFFFFu;
// HeaderSize (u16) = 56 + NameLength.
constexpr std::size_t kMaxItemNameLength = 0xFFFF - kItemHeaderSize;
// Tries at creating the temporary archive: another user who plants a link at
// the name again and again makes the run give up instead of spinning.
constexpr int kCreateAttempts = 3;

}  // namespace

void ArchiveWriter::Create(std::string_view temporaryName, std::uint16_t flags, std::string_view archiveName) {
  Close();
  ArchiveName = std::string(archiveName);
  bool created = false;
  for (int attempt = 0; attempt < kCreateAttempts && !created; ++attempt) {
    ZOQ_TEST_PAUSE("create-temporary");
    created = ArchiveHandle.CreateNew(temporaryName);
    if (!created && !RemoveUnheldFile(temporaryName)) break;
  }
  if (!created) throw TTMyExceptionCodeMessage(kExitTemporaryArchive, "Can not open " + ArchiveName);
  ZOQ_TEST_PAUSE("temporary-created");
  TemporaryName = std::string(temporaryName);
  WriteHeader(flags);
}

void ArchiveWriter::Create(ArchiveByteSink& sink, std::uint16_t flags, std::string_view shownName) {
  Close();
  ArchiveName = std::string(shownName);
  External = &sink;
  WriteHeader(flags);
}

void ArchiveWriter::WriteHeader(std::uint16_t flags) {
  CurrentName.clear();
  Position = 0;
  WriteEnd = 0;
  if (!SeekTo(0)) throw TTMyExceptionMessage("Can not write " + ArchiveName);
  ArchiveHeader header;
  header.ArchiveFlags = flags;
  Signature = SerializeArchiveHeader(header);
  WriteBytes(Signature);
  Position = kArchiveHeaderSize;
}

bool ArchiveWriter::SeekTo(std::uint64_t position) {
  if (External != nullptr) return External->Seek(position);
  return ArchiveHandle.Seek(static_cast<std::uint32_t>(position));
}

bool ArchiveWriter::WriteRaw(std::span<const std::uint8_t> buffer) {
  if (External != nullptr) return External->Write(buffer);
  return ArchiveHandle.Write(buffer);
}

bool ArchiveWriter::CutAt(std::uint64_t length) {
  if (External != nullptr) return External->TruncateAt(length);
  return ArchiveHandle.TruncateAt(static_cast<std::uint32_t>(length));
}

bool ArchiveWriter::TakePermissionsOf(const ArchiveFile& old) {
  return ArchiveHandle.TakePermissionsOf(old.OpenFile());
}

bool ArchiveWriter::TakePermissionsOf(std::string_view name) { return ArchiveHandle.TakePermissionsOf(name); }

bool ArchiveWriter::HoldsItsName() const { return !TemporaryName.empty() && ArchiveHandle.IsNamed(TemporaryName); }

void ArchiveWriter::CheckRoom(std::uint64_t endOffset) const {
  if (endOffset > kMaxArchiveLength) throw TTMyExceptionMessage("The archive would reach 4 GB: " + ArchiveName);
}

void ArchiveWriter::SetItemName(std::string_view name) {
  if (name.size() > kMaxItemNameLength)
    throw TTMyExceptionMessage("Name too long for an archive item: " + std::string(name));
  CurrentName = std::string(name);
  CurrentHeader = ItemHeader{};
  CurrentHeader.NameLength = static_cast<std::uint16_t>(name.size());
  CurrentHeader.HeaderSize = static_cast<std::uint16_t>(kItemHeaderSize + name.size());
  Copied = false;
  const std::uint64_t dataStart = Position + CurrentHeader.HeaderSize;
  CheckRoom(dataStart);
  if (!SeekTo(dataStart)) throw TTMyExceptionMessage("Can not write " + ArchiveName);
  WriteEnd = dataStart;
}

void ArchiveWriter::CopyHeader(const ItemHeader& header) {
  CurrentHeader = header;
  Copied = true;
}

void ArchiveWriter::WriteItemHeader() {
  // A copied item keeps its whole header as it was (flags, version, host),
  // so it stays byte for byte what the old archive held.
  if (!Copied) {
    CurrentHeader.ItemFlags = HasPassword() ? ITEM_FLAG_GARBLED : 0;
    CurrentHeader.FormatVersion = kFormatVersion;
    CurrentHeader.HostOs = kHostOsWin32;
  }
  const std::uint64_t next = Position + CurrentHeader.HeaderSize + CurrentHeader.PackedSize;
  // The packed data behind the header must be exactly PackedSize bytes, or the
  // next item would not be found where the header says.
  if (CurrentHeader.HeaderSize != kItemHeaderSize + CurrentName.size() || next != WriteEnd)
    throw TTMyExceptionMessage("Inconsistent item written to " + ArchiveName);
  CurrentHeader.HeaderCrc = ComputeHeaderCrc(CurrentHeader, CurrentName);
  const ItemHeaderBytes bytes = SerializeItemHeader(CurrentHeader);
  if (!SeekTo(Position) || !WriteRaw(bytes) ||
      !WriteRaw(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(CurrentName.data()), CurrentName.size())))
    throw TTMyExceptionMessage("Can not write " + ArchiveName);
  Position = next;
}

void ArchiveWriter::RewindItemData() {
  const std::uint64_t dataStart = Position + CurrentHeader.HeaderSize;
  if (!SeekTo(dataStart) || !CutAt(dataStart) || !SeekTo(dataStart))
    throw TTMyExceptionMessage("Can not write " + ArchiveName);
  WriteEnd = dataStart;
}

void ArchiveWriter::DropItem() {
  if (!CutAt(Position) || !SeekTo(Position)) throw TTMyExceptionMessage("Can not write " + ArchiveName);
  CurrentName.clear();
  CurrentHeader = ItemHeader{};
  WriteEnd = Position;
}

void ArchiveWriter::WriteBytes(std::span<const std::uint8_t> buffer) {
  if (buffer.empty()) return;
  CheckRoom(WriteEnd + buffer.size());
  if (!WriteRaw(buffer)) throw TTMyExceptionMessage("Can not write " + ArchiveName);
  WriteEnd += buffer.size();
}

void ArchiveWriter::WritePacked(std::span<std::uint8_t> buffer) {
  Garbler.Garble(buffer);
  WriteBytes(buffer);
}

bool ArchiveWriter::Flush() { return External != nullptr || ArchiveHandle.Flush(); }

bool ArchiveWriter::Close() {
  External = nullptr;
  CurrentName.clear();
  Copied = false;
  return ArchiveHandle.Close();
}

void ArchiveWriter::Discard() {
  if (!TemporaryName.empty()) {
    // Still open: removed under the writer's own lock. Already closed: no run
    // holds it, or RemoveFile refuses (then it is another run's by now).
    if (ArchiveHandle.IsOpen()) {
      ArchiveHandle.RemoveName(TemporaryName);
    } else {
      RemoveFile(TemporaryName);
    }
    TemporaryName.clear();
  }
  Close();
}

void CopyItemData(ArchiveReader& reader, ArchiveWriter& writer) {
  if (!reader.ItemDataIsComplete()) throw TTMyExceptionCodeMessage(kExitDamagedArchive, "Unexpected end of archive");
  std::vector<std::uint8_t> buffer(kCoderBufferSize);
  std::uint32_t left = reader.PackedSize();
  while (left != 0) {
    const std::uint32_t n = std::min(left, kCoderBufferSize);
    const std::span<std::uint8_t> block(buffer.data(), n);
    reader.ReadBytes(block);
    if (reader.ReachedEnd()) throw TTMyExceptionCodeMessage(kExitDamagedArchive, "Unexpected end of archive");
    writer.WriteBytes(block);
    left -= n;
  }
}
