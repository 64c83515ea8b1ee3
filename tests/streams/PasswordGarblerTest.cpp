/*
 * Drives the garbler that combines data with a repeating password, using zero bytes to make the
 * password itself visible in the output. The object keeps a position in the password that moves on
 * with each byte garbled, across calls and in both the in-place and the copying form;
 * ResetPosition and SetPassword take it back to the start.
 */
#include "streams/PasswordGarbler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(PasswordGarbler, ThreeZeroBytesGiveTheRepeatedPassword) {
  const std::array<std::uint8_t, 3> expected = {'p', 'w', 'p'};
  PasswordGarbler oneCall;
  oneCall.SetPassword("pw");
  std::array<std::uint8_t, 3> buffer{};
  oneCall.Garble(buffer);
  EXPECT_EQ(buffer, expected);

  PasswordGarbler threeCalls;
  threeCalls.SetPassword("pw");
  std::array<std::uint8_t, 3> bytes{};
  // One byte a call: the position has to last between calls to give p, w, p.
  for (std::uint8_t& b : bytes) threeCalls.Garble(std::span<std::uint8_t>(&b, 1));
  EXPECT_EQ(bytes, expected);
}

TEST(PasswordGarbler, GarblingTwiceFromTheSamePositionRestores) {
  PasswordGarbler garbler;
  garbler.SetPassword("secret");
  std::vector<std::uint8_t> data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const std::vector<std::uint8_t> original = data;
  garbler.Garble(data);
  EXPECT_NE(data, original);
  // Nine bytes leave the six-letter password at its fourth letter, so a second pass without the
  // reset would not undo the first.
  garbler.ResetPosition();
  garbler.Garble(data);
  EXPECT_EQ(data, original);
}

TEST(PasswordGarbler, WithoutPasswordNothingChanges) {
  PasswordGarbler garbler;
  EXPECT_FALSE(garbler.HasPassword());
  std::vector<std::uint8_t> data = {1, 2, 3};
  garbler.Garble(data);
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3}));
  std::vector<std::uint8_t> out(3);
  garbler.Garble(std::span<const std::uint8_t>(data), std::span<std::uint8_t>(out));
  // With no password the copying form still has to copy, since out starts as zeros.
  EXPECT_EQ(out, data);
}

TEST(PasswordGarbler, SetPasswordRestartsAtTheFirstByte) {
  PasswordGarbler garbler;
  garbler.SetPassword("abc");
  EXPECT_TRUE(garbler.HasPassword());
  std::array<std::uint8_t, 1> one{};
  garbler.Garble(one);  // position now 1
  garbler.SetPassword("xy");
  std::array<std::uint8_t, 3> bytes{};
  garbler.Garble(bytes);
  // A position kept from the old password would give y, x, y.
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{'x', 'y', 'x'}));
}

TEST(PasswordGarbler, CopyingFormLeavesTheInputAndContinuesThePosition) {
  PasswordGarbler garbler;
  garbler.SetPassword("ab");
  const std::vector<std::uint8_t> in = {0, 0, 0};
  std::vector<std::uint8_t> out(3);
  garbler.Garble(std::span<const std::uint8_t>(in), std::span<std::uint8_t>(out));
  EXPECT_EQ(in, (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{'a', 'b', 'a'}));
  std::array<std::uint8_t, 1> next{};
  garbler.Garble(next);
  // Three bytes went through a password of two, so the next one meets its second letter.
  EXPECT_EQ(next[0], 'b');
}

}  // namespace
