// Upper-casing of the ASCII letters alone, the same on every system and in
// every locale: command words, switches, masks, answers and the order of
// directory entries compare through it, and every other byte stays as it is.
#pragma once

#include <string>

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// UpperAscii as a byte value, for orders that compare names byte by byte.
constexpr unsigned char UpperAsciiByte(char c) { return static_cast<unsigned char>(UpperAscii(c)); }

inline void UpperCaseAscii(std::string& text) {
  for (char& c : text) c = UpperAscii(c);
}
