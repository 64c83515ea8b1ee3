// How a name from an archive, a directory scan or the keyboard is shown on
// the console. A stored name is any byte string, so printed raw it could move
// the cursor, clear the screen, set the window title, forge report lines or
// turn the rest of a line around; the file itself keeps the real bytes, only
// the console sees the stand-ins.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console_name {

// A byte 0x80-0x9F that is not part of a UTF-8 sequence is a C1 control to a
// terminal that takes 8-bit controls. The Windows console shows names in the
// OEM code page instead, where those bytes are its letters (0x82 is 'e' with
// an acute accent in code page 437, 0x81 'u' with two dots), so there they
// stay.
#ifdef _WIN32
inline constexpr bool kLoneC1BytesAreLetters = true;
#else
inline constexpr bool kLoneC1BytesAreLetters = false;
#endif

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at name[at] (no overlong form, no surrogate, nothing above
// U+10FFFF), with its code point; 0 when none starts there.
constexpr std::size_t Utf8SequenceAt(std::string_view name, std::size_t at, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[at + i]); };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (name.size() - at < length) return 0;
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

// Code points that act instead of showing: the C1 controls, and the
// bidirectional embeddings, overrides and isolates, which reorder what
// follows them on the line.
constexpr bool IsHiddenControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace console_name

// The name with each control shown as one '?': a byte below 0x20 or 0x7F; a
// UTF-8 sequence of a C1 control (U+0080-U+009F) or of a bidirectional
// embedding, override or isolate (U+202A-U+202E, U+2066-U+2069); and,
// except on Windows, a byte 0x80-0x9F outside UTF-8. Every other byte stays
// as it is: other UTF-8, and the bytes 0xA0-0xFF of names stored from 8-bit
// code pages.
inline std::string ConsoleName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const unsigned char byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x80) {
      shown += byte < 0x20 || byte == 0x7F ? '?' : name[at];
      ++at;
      continue;
    }
    char32_t codePoint = 0;
    if (const std::size_t length = console_name::Utf8SequenceAt(name, at, codePoint); length != 0) {
      if (console_name::IsHiddenControl(codePoint))
        shown += '?';
      else
        shown.append(name.substr(at, length));
      at += length;
      continue;
    }
    shown += byte <= 0x9F && !console_name::kLoneC1BytesAreLetters ? '?' : name[at];
    ++at;
  }
  return shown;
}

// `text` followed by the name as the console shows it ("Can not open " and a
// stored name).
inline std::string TextWithName(std::string_view text, std::string_view name) {
  std::string line(text);
  line += ConsoleName(name);
  return line;
}
