// Reading an archive: the signature, then one item header after another.
#include "archive/ArchiveReader.h"

#include <algorithm>
#include <string>

#include "common/ExitCodes.h"
#include "common/Exceptions.h"

namespace {

[[noreturn]] void ThrowBadHeader() { throw TTMyExceptionCodeMessage(kExitDamagedArchive, "Bad archive file header"); }

// The format's offsets are 32-bit; nothing beyond this is ever addressed.
constexpr std::uint64_t kMaxArchiveLength = 0xFFFFFFFFu;

}  // namespace

void ArchiveReader::Open(const MaskList& filter, std::string_view archiveName, File::Lock lock) {
  Close();
  ArchiveName = std::string(archiveName);
  if (!ArchiveHandle.OpenRead(archiveName, lock)) throw TTMyExceptionMessage("Can not open " + ArchiveName);
  Filter = &filter;
  CurrentName.clear();
  std::uint64_t length = 0;
  if (!ArchiveHandle.GetLength(length)) throw TTMyExceptionMessage("Can not open " + ArchiveName);
  End = std::min(length, kMaxArchiveLength);
  ReadSignature();
}

// By the files' identities alone: what the name is now against what is held.
bool ArchiveReader::IsArchiveNamed(std::string_view name) const {
  // The held file stays the same file until Close: asked once (extraction
  // asks for every item).
  if (!HeldIdKnown) {
    const File* held = External != nullptr ? External->HeldFile() : &ArchiveHandle;
    HeldIdKnown = held != nullptr && held->GetIdentity(HeldId);
  }
  FileId namedId;
  return HeldIdKnown && GetFileIdentity(name, namedId) && HeldId == namedId;
}

void ArchiveReader::Open(const MaskList& filter, ArchiveByteSource& source, std::string_view shownName) {
  Close();
  ArchiveName = std::string(shownName);
  External = &source;
  Filter = &filter;
  CurrentName.clear();
  std::uint64_t length = 0;
  if (!External->Length(length)) {
    External = nullptr;
    throw TTMyExceptionMessage("Can not open " + ArchiveName);
  }
  End = std::min(length, kMaxArchiveLength);
  ReadSignature();
}

void ArchiveReader::ReadSignature() {
  Position = 0;
  Signature.fill(0);
  // Only the six signature bytes identify an archive: a file of six or seven
  // bytes that starts with them is an archive without items, like one of eight.
  const auto headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(End, Signature.size()));
  IsArchiveFlag = End >= kArchiveSignature.size() && SeekTo(0) && ReadRaw(std::span(Signature).first(headerBytes)) &&
                  HasArchiveSignature(Signature);
  Position = kArchiveHeaderSize;
}

bool ArchiveReader::SeekTo(std::uint64_t position) {
  if (External != nullptr) return External->Seek(position);
  return ArchiveHandle.Seek(static_cast<std::uint32_t>(position));
}

bool ArchiveReader::ReadRaw(std::span<std::uint8_t> buffer) {
  if (External != nullptr) return External->Read(buffer);
  return ArchiveHandle.Read(buffer);
}

void ArchiveReader::ReadItemHeader() {
  // Header and name must lie inside the file: a truncated archive never makes
  // the reader take bytes that are not there for a header.
  if (Position + kItemHeaderSize > End) ThrowBadHeader();
  ItemHeaderBytes bytes{};
  ItemStart = Position;
  if (!SeekTo(Position) || !ReadRaw(bytes)) ThrowBadHeader();
  CurrentHeader = ParseItemHeader(bytes);
  CurrentName.clear();
  const std::uint64_t nameStart = Position + kItemHeaderSize;
  if (nameStart + CurrentHeader.NameLength > End) ThrowBadHeader();
  CurrentName.resize(CurrentHeader.NameLength);
  if (CurrentHeader.NameLength != 0 &&
      !ReadRaw(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(CurrentName.data()), CurrentName.size())))
    ThrowBadHeader();
  if (ComputeHeaderCrc(CurrentHeader, CurrentName) != CurrentHeader.HeaderCrc) ThrowBadHeader();
  // The data is found at 56 + NameLength and the next item at HeaderSize +
  // PackedSize; the two must agree or the walk would land inside an item.
  if (CurrentHeader.HeaderSize != kItemHeaderSize + CurrentHeader.NameLength) ThrowBadHeader();

  DataStart = nameStart + CurrentHeader.NameLength;
  DataRemaining = CurrentHeader.PackedSize;
  ShortRead = false;
  Position = DataStart + CurrentHeader.PackedSize;
}

int ArchiveReader::NextMatchingItem() {
  while (Position < End) {
    ReadItemHeader();
    if (Filter->MatchesAny(BaseName())) return 1;
  }
  return 0;
}

int ArchiveReader::NextItem() {
  if (Position >= End) return 0;
  ReadItemHeader();
  return Filter->MatchesAny(BaseName()) ? 1 : 2;
}

std::string_view ArchiveReader::BaseName() const { return GetFileNamePart(CurrentName); }

bool ArchiveReader::ItemDataIsComplete() const { return DataStart + CurrentHeader.PackedSize <= End; }

void ArchiveReader::ReadBytes(std::span<std::uint8_t> buffer) {
  // Bytes of the item that the file holds; the rest of the request is zeros.
  const std::uint64_t readAt = DataStart + (CurrentHeader.PackedSize - DataRemaining);
  const std::uint64_t inFile = readAt < End ? End - readAt : 0;
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), DataRemaining, inFile}));
  bool ok = true;
  if (available != 0) ok = ReadRaw(buffer.first(available));
  if (!ok) {
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(available), std::uint8_t{0});
    // A failed read leaves the file position unknown; later reads of this item
    // must not resume from there.
    DataRemaining = 0;
  } else {
    DataRemaining -= available;
  }
  if (available < buffer.size() || !ok) {
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(available), buffer.end(), std::uint8_t{0});
    ShortRead = true;
  }
}

void ArchiveReader::ReadPacked(std::span<std::uint8_t> buffer) {
  ReadBytes(buffer);
  Garbler.Garble(buffer);
}

bool ArchiveReader::RemoveArchiveFile() {
  const bool removed = External == nullptr && ArchiveHandle.RemoveName(ArchiveName);
  Close();
  return removed;
}

void ArchiveReader::Close() {
  ArchiveHandle.Close();
  External = nullptr;
  CurrentName.clear();
  Filter = nullptr;
  Position = ItemStart = End = DataStart = DataRemaining = 0;
  IsArchiveFlag = false;
  ShortRead = false;
  HeldIdKnown = false;
}

void CheckArchiveSignature(const ArchiveReader& reader, std::string_view shownName) {
  if (!reader.IsArchive()) {
    throw TTMyExceptionCodeMessage(kExitNotAnArchive, std::string(shownName) + "\n is not .ZOQ archive ");
  }
}
