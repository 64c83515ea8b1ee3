#include "cli/MaskValidity.h"

#include <array>

namespace {

// The characters a mask may hold besides '.', which may appear once. Lower-case
// letters are absent: the driver upper-cases words before checking them.
constexpr std::array<bool, 256> MakeMaskCharTable() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("!\"#$%&'()*-<>@[]^_{}~?")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 0x80; c <= 0xFF; ++c) table[c] = true;  // letters of the OEM code page
  return table;
}

constexpr std::array<bool, 256> kMaskChars = MakeMaskCharTable();

}  // namespace

bool IsValidMask(std::string_view mask) {
  bool seenDot = false;
  for (char c : mask) {
    if (c == '.') {
      if (seenDot) {
        return false;
      }
      seenDot = true;
    } else if (!kMaskChars[static_cast<unsigned char>(c)]) {
      return false;
    }
  }
  return true;
}
