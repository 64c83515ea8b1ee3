// The level as the file API sees it: its bytes in the OEM code page (the
// program's file API is switched to it), turned into UTF-16, then the rule
// of WindowsLevelNames. A level that does not convert cannot be named.
#include "platform/LevelName.h"

#include <string>

#include "platform/WindowsLevelNames.h"
#include "platform/win32/WindowsApi.h"

LevelNameFault CheckLevelName(std::string_view level) {
  if (level.empty()) return LevelNameFault::None;
  const int length =
      MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, level.data(), static_cast<int>(level.size()), nullptr, 0);
  if (length <= 0) return LevelNameFault::ReservedCharacter;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, level.data(), static_cast<int>(level.size()), wide.data(),
                      length);
  return CheckWindowsLevelName(std::u16string(wide.begin(), wide.end()));
}
