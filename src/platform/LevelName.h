// Whether one level of a stored name (a directory or the file itself, as the
// safe-path rule let it through) can name a file of its own on this system.
// POSIX takes every such level as it stands. Windows does not: a device name
// opens the device wherever it stands, with any extension ("NUL.txt", "con"),
// a trailing dot or space is dropped from a name, so "a." and "a " are "a",
// and a few characters can be in no name at all; such an item is skipped.
#pragma once

#include <string_view>

enum class LevelNameFault {
  None,
  DeviceName,          // CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, CONIN$, CONOUT$
  TrailingDotOrSpace,  // the system would drop it and name another file
  ReservedCharacter,   // < > : " / \ | ? * or a control character
};

LevelNameFault CheckLevelName(std::string_view level);
