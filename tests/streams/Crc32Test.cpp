/*
 * Compares CRC-32 digests with known values, checks single entries of the lookup table, and checks
 * that a digest depends on the bytes alone. A new object, one restarted by Init and one fed in
 * pieces must agree for the same input.
 */
#include "streams/Crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace {

std::uint32_t CrcOf(std::string_view text) {
  Crc32 crc;
  crc.Update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return crc.GetDigest();
}

struct CrcRow {
  std::string_view Input;
  std::uint32_t Digest;
};

class Crc32Vectors : public ::testing::TestWithParam<CrcRow> {};

TEST_P(Crc32Vectors, GivesTheStandardDigest) { EXPECT_EQ(CrcOf(GetParam().Input), GetParam().Digest); }

INSTANTIATE_TEST_SUITE_P(Vectors, Crc32Vectors,
                         ::testing::Values(CrcRow{"123456789", 0xCBF43926u}, CrcRow{"", 0u}, CrcRow{"a", 0xE8B7BE43u},
                                           CrcRow{"The quick brown fox jumps over the lazy dog", 0x414FA339u}));

TEST(Crc32, TableHoldsTheReflectedPolynomial) {
  EXPECT_EQ(kCrc32Table[0], 0u);
  EXPECT_EQ(kCrc32Table[1], 0x77073096u);
  // Entry 128 is the polynomial itself: seven shifts bring its one set bit to the bottom, and the
  // eighth shifts it out and XORs the polynomial in.
  EXPECT_EQ(kCrc32Table[128], 0xEDB88320u);
  EXPECT_EQ(kCrc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32, InitStartsOver) {
  Crc32 crc;
  const std::uint8_t junk[] = {1, 2, 3};
  crc.Update(junk);
  // Without the restart the digest would cover 1, 2, 3 and then the digits.
  crc.Init();
  crc.Update({reinterpret_cast<const std::uint8_t*>("123456789"), 9});
  EXPECT_EQ(crc.GetDigest(), 0xCBF43926u);
}

TEST(Crc32, AnyBlockSizeGivesTheSameDigest) {
  std::vector<std::uint8_t> data(150001);
  std::mt19937 random(7);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
  Crc32 whole;
  whole.Update(data);
  // The last piece is cut to what is left: 61440 gives pieces of 61440, 61440 and 27121 bytes.
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{61440}, std::size_t{100000}}) {
    Crc32 pieces;
    for (std::size_t at = 0; at < data.size(); at += block)
      pieces.Update(std::span(data).subspan(at, std::min(block, data.size() - at)));
    EXPECT_EQ(pieces.GetDigest(), whole.GetDigest()) << block;
  }
}

}  // namespace
