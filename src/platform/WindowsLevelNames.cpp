/*
 * Judges one level of a name by the Windows rules without calling the system. Reserved characters
 * are looked for first, then device names, then a trailing dot or space, and the first fault found
 * is the one reported. Device names are compared by the level's stem, with only ASCII letters
 * folded.
 */
#include "platform/WindowsLevelNames.h"

#include <array>
#include <cstddef>

namespace {

constexpr char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

constexpr bool IsDeviceDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// `upper` must already be in capitals, since only `text` is folded.
bool EqualsUpper(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (Upper(text[i]) != upper[i]) return false;
  return true;
}

// The part of a level that names a device: up to the first dot, without
// the spaces before it.
std::u16string_view DeviceStem(std::u16string_view level) {
  // Without a dot, find gives npos and substr keeps the whole level; "nul .txt" is cut to "nul".
  std::u16string_view stem = level.substr(0, level.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  return stem;
}

bool IsDeviceName(std::u16string_view level) {
  static constexpr std::array<std::u16string_view, 6> kDevices = {u"CON", u"PRN",    u"AUX",
                                                                  u"NUL", u"CONIN$", u"CONOUT$"};
  const std::u16string_view stem = DeviceStem(level);
  for (const std::u16string_view device : kDevices)
    if (EqualsUpper(stem, device)) return true;
  // The size test comes first so that stem[3] exists; "COM10" has five characters and is no
  // device.
  return stem.size() == 4 && (EqualsUpper(stem.substr(0, 3), u"COM") || EqualsUpper(stem.substr(0, 3), u"LPT")) &&
         IsDeviceDigit(stem[3]);
}

constexpr bool IsReservedCharacter(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'/' || c == u'\\' || c == u'|' ||
         c == u'?' || c == u'*';
}

}  // namespace

LevelNameFault CheckWindowsLevelName(std::u16string_view level) {
  for (const char16_t c : level)
    if (IsReservedCharacter(c)) return LevelNameFault::ReservedCharacter;
  if (IsDeviceName(level)) return LevelNameFault::DeviceName;
  // "NUL." never gets this far, as its stem already made it a device name.
  if (!level.empty() && (level.back() == u'.' || level.back() == u' ')) return LevelNameFault::TrailingDotOrSpace;
  return LevelNameFault::None;
}
