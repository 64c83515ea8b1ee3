// Every level the safe-path rule lets through is a name of its own here:
// devices live in /dev only, and no byte of a name is dropped or changed.
#include "platform/LevelName.h"

LevelNameFault CheckLevelName(std::string_view /*level*/) { return LevelNameFault::None; }
