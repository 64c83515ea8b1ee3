// The Windows rule for one level of a name, over the name as the system sees
// it (UTF-16, after the OEM code page), so that it can be checked on any
// build. A device name is one of CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9
// (the superscript digits 1, 2 and 3 count as digits there too), CONIN$ and
// CONOUT$, in any case, alone or before an extension, with spaces before the
// dot or not.
#pragma once

#include <string_view>

#include "platform/LevelName.h"

LevelNameFault CheckWindowsLevelName(std::u16string_view level);
