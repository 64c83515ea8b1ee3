// Small archives built with the writer, for the reader tests and as the
// starting point of damaged samples (each test says what it changes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "archive/ArchiveRecords.h"
#include "archive/ArchiveWriter.h"
#include "streams/Crc32.h"

struct SampleItem {
  std::string Name;
  std::string Data;  // stored as it is (method 0)
  std::uint16_t Flags = 0;
};

inline std::uint32_t CrcOf(std::string_view data) {
  Crc32 crc;
  crc.Update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  return crc.GetDigest();
}

// Writes the items as stored items; returns the offsets at which they start.
inline std::vector<std::uint32_t> WriteSampleArchive(const std::filesystem::path& path,
                                                     const std::vector<SampleItem>& items) {
  std::vector<std::uint32_t> offsets;
  std::uint32_t offset = kArchiveHeaderSize;
  ArchiveWriter writer;
  writer.Create(path.string(), 0, path.string());
  for (const SampleItem& item : items) {
    offsets.push_back(offset);
    writer.SetItemName(item.Name);
    writer.WriteBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(item.Data.data()), item.Data.size()));
    writer.SetOriginalSize(static_cast<std::uint32_t>(item.Data.size()));
    writer.SetPackedSize(static_cast<std::uint32_t>(item.Data.size()));
    writer.SetFileCrc(CrcOf(item.Data));
    writer.SetAttributes(0x20);
    if (item.Flags != 0) {
      ItemHeader h = writer.Header();
      h.ItemFlags = item.Flags;
      h.FormatVersion = kFormatVersion;
      h.HostOs = kHostOsWin32;
      writer.CopyHeader(h);
    }
    writer.WriteItemHeader();
    offset += kItemHeaderSize + static_cast<std::uint32_t>(item.Name.size() + item.Data.size());
  }
  writer.Close();
  return offsets;
}

// Rewrites the header of the item at `offset` of an archive image with
// `change` applied and a header CRC that matches again.
template <class Change>
void PatchItemHeader(std::string& archive, std::uint32_t offset, Change change) {
  ItemHeaderBytes bytes{};
  std::copy_n(archive.begin() + offset, kItemHeaderSize, bytes.begin());
  ItemHeader h = ParseItemHeader(bytes);
  const std::string name = archive.substr(offset + kItemHeaderSize, h.NameLength);
  change(h);
  h.HeaderCrc = ComputeHeaderCrc(h, name);
  bytes = SerializeItemHeader(h);
  std::copy(bytes.begin(), bytes.end(), archive.begin() + offset);
}

// An item whose header is given whole (only the sizes of name and data are
// filled in), for the fields the add command never writes itself.
struct CraftedItem {
  std::string Name;
  ItemHeader Header;
  std::string Data;
};

inline void WriteCraftedArchive(const std::filesystem::path& path, const std::vector<CraftedItem>& items) {
  ArchiveWriter writer;
  writer.Create(path.string(), 0, path.string());
  for (const CraftedItem& item : items) {
    writer.SetItemName(item.Name);
    writer.WriteBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(item.Data.data()), item.Data.size()));
    ItemHeader h = item.Header;
    h.NameLength = static_cast<std::uint16_t>(item.Name.size());
    h.HeaderSize = static_cast<std::uint16_t>(kItemHeaderSize + item.Name.size());
    h.PackedSize = static_cast<std::uint32_t>(item.Data.size());
    writer.CopyHeader(h);
    writer.WriteItemHeader();
  }
  writer.Close();
}

// A stored, ungarbled header of version 3 written on Win32.
inline ItemHeader StoredHeader(std::string_view data, std::uint32_t attributes = 0x20) {
  ItemHeader h;
  h.FormatVersion = kFormatVersion;
  h.HostOs = kHostOsWin32;
  h.Attributes = attributes;
  h.OriginalSize = static_cast<std::uint32_t>(data.size());
  h.FileCrc = CrcOf(data);
  return h;
}

// FILETIME of a calendar time (taken as it stands, no time zone).
constexpr FileTime FileTimeOf(int year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
  // Days from 1970-01-01 by the civil-from-days inverse.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = static_cast<long long>(era) * 146097 + static_cast<long long>(doe) - 719468;
  const long long seconds = days * 86400 + hour * 3600LL + minute * 60LL;
  return FileTime::FromValue(static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ull);
}
