// The run settings that follow from the switches alone: assume-yes, the
// dictionary size and the method chain.
#pragma once

#include "common/RunSettings.h"
#include "cli/SwitchParser.h"

// `parser` holds a parse against kSwitchTable. Of several dictionary switches
// the smallest size wins (1024 KB without one); of several method switches
// the lowest method (chain 2, 1, 0 without one).
void ApplySwitches(const SwitchParser& parser, RunSettings& settings);
