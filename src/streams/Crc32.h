// CRC-32 of IEEE 802.3 in its reflected form (polynomial 0xEDB88320, initial
// value 0xFFFFFFFF, final complement), the check of every item's data and
// header. The table is computed at compile time, so it exists before any
// code runs.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Eight tables for slicing by 8: table k gives the CRC of a byte followed by
// k zero bytes, so eight bytes are folded in with eight independent lookups.
inline constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrc32Tables() {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) != 0 ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    tables[0][i] = v;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
  return tables;
}

inline constexpr std::array<std::array<std::uint32_t, 256>, 8> kCrc32Tables = MakeCrc32Tables();
inline constexpr const std::array<std::uint32_t, 256>& kCrc32Table = kCrc32Tables[0];

class Crc32 {
 public:
  Crc32() = default;
  void Init() { Value = 0xFFFFFFFFu; }
  void Update(std::span<const std::uint8_t> data) {
    std::uint32_t v = Value;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    const auto& t = kCrc32Tables;
    for (; n >= 8; n -= 8, p += 8) {
      const std::uint32_t low =
          v ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
      v = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p) v = t[0][(v ^ *p) & 0xFF] ^ (v >> 8);
    Value = v;
  }
  std::uint32_t GetDigest() const { return ~Value; }

 private:
  std::uint32_t Value = 0xFFFFFFFFu;
};
