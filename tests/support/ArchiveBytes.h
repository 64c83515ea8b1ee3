// Archives assembled byte by byte from given items, for feeding the real
// binary with packed data that no encoder wrote, and a reader of the item
// headers of archives that the binary wrote.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "streams/Crc32.h"

using Bytes = std::vector<std::uint8_t>;

inline void PutLe(std::string& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
}

inline std::uint32_t GetLe(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}

struct Item {
  std::string Name;
  std::uint8_t Method;
  std::uint16_t DictSizeKb;
  Bytes Original;
  Bytes Packed;
  // The OriginalSize written into the header when not 0 (a forged item that
  // claims more than Original); else Original's size.
  std::uint32_t ClaimedSize = 0;
};

inline std::uint32_t HeaderOriginalSize(const Item& item) {
  return item.ClaimedSize != 0 ? item.ClaimedSize : static_cast<std::uint32_t>(item.Original.size());
}

// Archive header, then per item the 56-byte header (times 0, attributes
// 0x20), the name and the packed data.
inline std::string BuildArchive(const std::vector<Item>& items) {
  std::string archive = "ZOQ\xC6\xD2\xC1";
  PutLe(archive, 0, 2);
  for (const Item& item : items) {
    Crc32 fileCrc;
    fileCrc.Update(item.Original);
    std::string header;
    PutLe(header, 0, 2);                      // flags
    PutLe(header, 56 + item.Name.size(), 2);  // header size
    PutLe(header, item.Method, 1);
    PutLe(header, item.DictSizeKb, 2);
    PutLe(header, 3, 2);     // format version
    PutLe(header, 0x20, 4);  // attributes
    PutLe(header, 0, 24);    // three times
    PutLe(header, item.Original.empty() ? 0 : fileCrc.GetDigest(), 4);
    PutLe(header, 2, 1);  // host
    PutLe(header, item.Packed.size(), 4);
    PutLe(header, HeaderOriginalSize(item), 4);
    PutLe(header, item.Name.size(), 2);
    header += item.Name;
    Crc32 headerCrc;
    headerCrc.Update(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
    PutLe(archive, headerCrc.GetDigest(), 4);
    archive += header;
    archive.append(item.Packed.begin(), item.Packed.end());
  }
  return archive;
}

// The byte differences that method 3 codes: each byte minus the one before.
inline Bytes Delta(const Bytes& bytes) {
  Bytes out(bytes.size());
  std::uint8_t previous = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(bytes[i] - previous);
    previous = bytes[i];
  }
  return out;
}

struct StoredItem {
  std::uint32_t Method;
  std::uint32_t DictSizeKb;
  std::uint32_t PackedSize;
  std::uint32_t OriginalSize;
};

// The item headers of an archive by item name.
inline std::map<std::string, StoredItem> ItemsOf(const std::string& archive) {
  std::map<std::string, StoredItem> items;
  for (std::size_t p = 8; p + 56 <= archive.size();) {
    const std::uint32_t nameLength = GetLe(archive, p + 54, 2);
    const StoredItem item{GetLe(archive, p + 8, 1), GetLe(archive, p + 9, 2), GetLe(archive, p + 46, 4),
                          GetLe(archive, p + 50, 4)};
    items[archive.substr(p + 56, nameLength)] = item;
    p += 56 + nameLength + item.PackedSize;
  }
  return items;
}
