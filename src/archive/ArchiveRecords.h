// The on-disk records of an archive: the 8-byte archive header and the 56-byte
// item header, read and written byte by byte in little-endian order.
//
// Archive: ArchiveHeader (8) | item | item | ... up to the end of the file.
// Item:    ItemHeader (56) | ItemName (NameLength bytes, no terminator) |
//          packed data (PackedSize bytes).
//
// ItemHeader, offsets from the start of the item:
//    0  u32 HeaderCrc       CRC-32 of bytes 4..55 followed by the name
//    4  u16 ItemFlags       bit 0: packed data garbled with a password
//    6  u16 HeaderSize      56 + NameLength
//    8  u8  Method          0 store, 1, 2 LZ, 3 delta + LZ
//    9  u16 DictSizeKb      methods 2 and 3 only, else 0
//   11  u16 FormatVersion   3 (major in the high byte)
//   13  u32 Attributes
//   17  u64 CreationTime    FILETIME, local time, 0 = none
//   25  u64 LastAccessTime
//   33  u64 LastWriteTime
//   41  u32 FileCrc         CRC-32 of the original bytes
//   45  u8  HostOs          0 DOS, 1 OS/2, 2 Win32, 3 Unix
//   46  u32 PackedSize
//   50  u32 OriginalSize
//   54  u16 NameLength
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/FileTime.h"

inline constexpr std::array<std::uint8_t, 6> kArchiveSignature = {'Z', 'O', 'Q', 0xC6, 0xD2, 0xC1};
inline constexpr std::uint32_t kArchiveHeaderSize = 8;
inline constexpr std::uint32_t kItemHeaderSize = 56;

inline constexpr std::uint16_t ITEM_FLAG_GARBLED = 0x0001;
inline constexpr std::uint16_t kFormatVersion = 3;
inline constexpr std::uint8_t kHostOsWin32 = 2;

struct ArchiveHeader {
  std::array<std::uint8_t, 6> ArchiveSignature = kArchiveSignature;
  std::uint16_t ArchiveFlags = 0;
};

struct ItemHeader {
  std::uint32_t HeaderCrc = 0;
  std::uint16_t ItemFlags = 0;
  std::uint16_t HeaderSize = 0;
  std::uint8_t Method = 0;
  std::uint16_t DictSizeKb = 0;
  std::uint16_t FormatVersion = 0;
  std::uint32_t Attributes = 0;
  FileTime CreationTime;
  FileTime LastAccessTime;
  FileTime LastWriteTime;
  std::uint32_t FileCrc = 0;
  std::uint8_t HostOs = 0;
  std::uint32_t PackedSize = 0;
  std::uint32_t OriginalSize = 0;
  std::uint16_t NameLength = 0;

  friend bool operator==(const ItemHeader&, const ItemHeader&) = default;
};

using ArchiveHeaderBytes = std::array<std::uint8_t, kArchiveHeaderSize>;
using ItemHeaderBytes = std::array<std::uint8_t, kItemHeaderSize>;

ArchiveHeaderBytes SerializeArchiveHeader(const ArchiveHeader& header);
// Only the six signature bytes identify an archive; the flags are ignored.
bool HasArchiveSignature(const ArchiveHeaderBytes& bytes);

ItemHeaderBytes SerializeItemHeader(const ItemHeader& header);
ItemHeader ParseItemHeader(const ItemHeaderBytes& bytes);

// CRC-32 over bytes 4..55 of the serialized header, then over the name.
std::uint32_t ComputeHeaderCrc(const ItemHeader& header, std::string_view name);
