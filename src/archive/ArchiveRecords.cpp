// Byte-exact reading and writing of the archive and item headers.
#include "archive/ArchiveRecords.h"

#include <algorithm>

#include "streams/Crc32.h"

namespace {

// Little-endian field access at a fixed offset of a header buffer.
template <std::size_t N>
void Put16(std::array<std::uint8_t, N>& b, std::size_t at, std::uint16_t v) {
  // The low byte goes first, so 0x1234 is stored as 34 12 whatever the byte order of the machine.
  // The caller must leave room for both bytes: `at + 1` is not checked against N.
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
template <std::size_t N>
void Put32(std::array<std::uint8_t, N>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Low half before high half makes the eight bytes one little-endian 64-bit value, as the format's
// u64 times require.
template <std::size_t N>
void PutTime(std::array<std::uint8_t, N>& b, std::size_t at, const FileTime& t) {
  Put32(b, at, t.Low);
  Put32(b, at + 4, t.High);
}
template <std::size_t N>
std::uint16_t Get16(const std::array<std::uint8_t, N>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
template <std::size_t N>
std::uint32_t Get32(const std::array<std::uint8_t, N>& b, std::size_t at) {
  std::uint32_t v = 0;
  // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of 0x80
  // or more shifted by 24 would reach the sign bit.
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
  return v;
}
template <std::size_t N>
FileTime GetTime(const std::array<std::uint8_t, N>& b, std::size_t at) {
  return FileTime{Get32(b, at), Get32(b, at + 4)};
}

// Offsets of the item header fields.
enum : std::size_t {
  // The fields are packed without padding, so several sit at odd offsets (DictSizeKb at 9,
  // Attributes at 13). This is why they are moved byte by byte and the struct is never copied
  // whole.
  kOffHeaderCrc = 0,
  kOffItemFlags = 4,
  kOffHeaderSize = 6,
  kOffMethod = 8,
  kOffDictSizeKb = 9,
  kOffFormatVersion = 11,
  kOffAttributes = 13,
  kOffCreationTime = 17,
  kOffLastAccessTime = 25,
  kOffLastWriteTime = 33,
  kOffFileCrc = 41,
  kOffHostOs = 45,
  kOffPackedSize = 46,
  kOffOriginalSize = 50,
  kOffNameLength = 54,
};
// Ties only the last field to the record size (54 + 2 = 56); a wrong offset further up would still
// compile.
static_assert(kOffNameLength + 2 == kItemHeaderSize);

}  // namespace

ArchiveHeaderBytes SerializeArchiveHeader(const ArchiveHeader& header) {
  ArchiveHeaderBytes b{};
  std::copy(header.ArchiveSignature.begin(), header.ArchiveSignature.end(), b.begin());
  Put16(b, 6, header.ArchiveFlags);
  return b;
}

bool HasArchiveSignature(const ArchiveHeaderBytes& bytes) {
  return std::equal(kArchiveSignature.begin(), kArchiveSignature.end(), bytes.begin());
}

// HeaderCrc is written as it stands in `h`, not computed here, so it must be set after every other
// field and the name are final.
ItemHeaderBytes SerializeItemHeader(const ItemHeader& h) {
  ItemHeaderBytes b{};
  Put32(b, kOffHeaderCrc, h.HeaderCrc);
  Put16(b, kOffItemFlags, h.ItemFlags);
  Put16(b, kOffHeaderSize, h.HeaderSize);
  b[kOffMethod] = h.Method;
  Put16(b, kOffDictSizeKb, h.DictSizeKb);
  Put16(b, kOffFormatVersion, h.FormatVersion);
  Put32(b, kOffAttributes, h.Attributes);
  PutTime(b, kOffCreationTime, h.CreationTime);
  PutTime(b, kOffLastAccessTime, h.LastAccessTime);
  PutTime(b, kOffLastWriteTime, h.LastWriteTime);
  Put32(b, kOffFileCrc, h.FileCrc);
  b[kOffHostOs] = h.HostOs;
  Put32(b, kOffPackedSize, h.PackedSize);
  Put32(b, kOffOriginalSize, h.OriginalSize);
  Put16(b, kOffNameLength, h.NameLength);
  return b;
}

// Accepts any 56 bytes without judging them; ArchiveReader::ReadItemHeader compares the CRC and
// HeaderSize afterwards.
ItemHeader ParseItemHeader(const ItemHeaderBytes& b) {
  ItemHeader h;
  h.HeaderCrc = Get32(b, kOffHeaderCrc);
  h.ItemFlags = Get16(b, kOffItemFlags);
  h.HeaderSize = Get16(b, kOffHeaderSize);
  h.Method = b[kOffMethod];
  h.DictSizeKb = Get16(b, kOffDictSizeKb);
  h.FormatVersion = Get16(b, kOffFormatVersion);
  h.Attributes = Get32(b, kOffAttributes);
  h.CreationTime = GetTime(b, kOffCreationTime);
  h.LastAccessTime = GetTime(b, kOffLastAccessTime);
  h.LastWriteTime = GetTime(b, kOffLastWriteTime);
  h.FileCrc = Get32(b, kOffFileCrc);
  h.HostOs = b[kOffHostOs];
  h.PackedSize = Get32(b, kOffPackedSize);
  h.OriginalSize = Get32(b, kOffOriginalSize);
  h.NameLength = Get16(b, kOffNameLength);
  return h;
}

// Works from the parsed fields instead of the raw bytes. That gives the same result because the
// fields cover all 56 bytes without a gap, so parsing and serializing again restores them exactly.
std::uint32_t ComputeHeaderCrc(const ItemHeader& header, std::string_view name) {
  const ItemHeaderBytes bytes = SerializeItemHeader(header);
  Crc32 crc;
  // Skips the CRC field itself, so whatever HeaderCrc holds does not affect the result and the
  // same call serves for setting and for checking it.
  crc.Update(std::span<const std::uint8_t>(bytes).subspan(4));
  crc.Update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  return crc.GetDigest();
}
