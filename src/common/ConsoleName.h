// How a name from an archive, a directory scan or the keyboard is shown on
// the console. A stored name is any byte string, so printed raw it could move
// the cursor, clear the screen, set the window title or forge report lines;
// the file itself keeps the real bytes, only the console sees the stand-ins.
#pragma once

#include <string>
#include <string_view>

// The name with each control byte (below 0x20, and 0x7F) shown as '?'; all
// other bytes, UTF-8 sequences included, as they are.
inline std::string ConsoleName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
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
