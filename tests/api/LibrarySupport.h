// What the tests of the library's newer functions share: sample bytes,
// archives written through the library, archives held in memory behind the
// read and seek callbacks, and headers rewritten with a matching header CRC.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zoq.h"

namespace libtest {

// Text-like bytes that the LZ method shrinks, different for each seed.
inline std::string TextSample(std::size_t size, unsigned seed) {
  std::string s;
  std::uint32_t x = seed * 2654435761u + 7;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += "entry " + std::to_string(x % 1009) + " of sample " + std::to_string(seed) + "\n";
  }
  s.resize(size);
  return s;
}

// Bytes that no method shrinks.
inline std::string NoiseSample(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

struct MemoryItem {
  std::string Name;
  std::string Bytes;
  int Method = 2;
  unsigned DictKb = 1024;
};

// Writes `items` into a new archive at `path` through the library.
inline void WriteItems(const std::filesystem::path& path, const std::vector<MemoryItem>& items,
                       const char* password = nullptr) {
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  if (password != nullptr) {
    ASSERT_EQ(zoq_writer_set_password(w, password), ZOQ_OK);
  }
  for (const MemoryItem& item : items) {
    ASSERT_EQ(zoq_add_memory(w, item.Name.c_str(), item.Bytes.data(), item.Bytes.size(), item.Method, item.DictKb,
                             1700000000),
              ZOQ_OK)
        << zoq_writer_error(w);
  }
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
}

// An archive's bytes behind zoq_open_callbacks; counts the seeks it is asked.
struct MemoryArchive {
  std::string Bytes;
  std::size_t Position = 0;
  int Seeks = 0;

  static int64_t Read(void* user, void* out, size_t size) {
    auto* m = static_cast<MemoryArchive*>(user);
    const std::size_t n = std::min(size, m->Bytes.size() - std::min(m->Position, m->Bytes.size()));
    std::memcpy(out, m->Bytes.data() + m->Position, n);
    m->Position += n;
    return static_cast<int64_t>(n);
  }
  static int64_t Seek(void* user, int64_t offset, int whence) {
    auto* m = static_cast<MemoryArchive*>(user);
    ++m->Seeks;
    const int64_t target = whence == 2 ? static_cast<int64_t>(m->Bytes.size()) + offset : offset;
    if (target < 0) return -1;
    m->Position = static_cast<std::size_t>(target);
    return target;
  }
  zoq_archive* Open() {
    zoq_archive* a = nullptr;
    EXPECT_EQ(zoq_open_callbacks(Read, Seek, this, &a), ZOQ_OK);
    return a;
  }
};

inline std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0) {
  crc = ~crc;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::uint32_t GetLe(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

inline void PutLe(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Offsets of the item headers of an archive image, in order.
inline std::vector<std::size_t> ItemOffsets(std::string_view image) {
  std::vector<std::size_t> offsets;
  for (std::size_t p = 8; p + 56 <= image.size();) {
    offsets.push_back(p);
    p += 56 + GetLe(image, p + 54, 2) + GetLe(image, p + 46, 4);
  }
  return offsets;
}

// Sets a header field of the item at `item` and gives the header a CRC
// that matches again.
inline void ForgeField(std::string& image, std::size_t item, std::size_t field, std::uint32_t value, int size) {
  PutLe(image, item + field, value, size);
  const std::uint32_t nameLength = GetLe(image, item + 54, 2);
  PutLe(image, item, Crc32(image.substr(item + 56, nameLength), Crc32(image.substr(item + 4, 52))), 4);
}

// The archive image with item `index` under another name (NameLength,
// HeaderSize and the header CRC follow it): names the writer would refuse.
inline std::string RenameItem(const std::string& image, std::size_t index, std::string_view name) {
  const std::size_t item = ItemOffsets(image).at(index);
  const std::uint32_t oldLength = GetLe(image, item + 54, 2);
  std::string header = image.substr(item, 56);
  PutLe(header, 54, static_cast<std::uint32_t>(name.size()), 2);
  PutLe(header, 6, static_cast<std::uint32_t>(56 + name.size()), 2);
  std::string renamed = image.substr(0, item) + header + std::string(name) + image.substr(item + 56 + oldLength);
  ForgeField(renamed, item, 54, static_cast<std::uint32_t>(name.size()), 2);
  return renamed;
}

// Header fields, as offsets from the item's start.
inline constexpr std::size_t kFieldMethod = 8;
inline constexpr std::size_t kFieldDictKb = 9;
inline constexpr std::size_t kFieldFileCrc = 41;
inline constexpr std::size_t kFieldPackedSize = 46;

}  // namespace libtest
