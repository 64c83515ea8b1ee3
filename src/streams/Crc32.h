// CRC-32 of IEEE 802.3 in its reflected form (polynomial 0xEDB88320, initial
// value 0xFFFFFFFF, final complement), the check of every item's data and
// header. The table is computed at compile time, so it exists before any
// code runs.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) != 0 ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    table[i] = v;
  }
  return table;
}

inline constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

class Crc32 {
 public:
  Crc32() = default;
  void Init() { Value = 0xFFFFFFFFu; }
  // One table lookup per byte, the running value kept in a local.
  void Update(std::span<const std::uint8_t> data) {
    std::uint32_t v = Value;
    for (const std::uint8_t b : data) v = kCrc32Table[(v ^ b) & 0xFF] ^ (v >> 8);
    Value = v;
  }
  std::uint32_t GetDigest() const { return ~Value; }

 private:
  std::uint32_t Value = 0xFFFFFFFFu;
};
