// The program's 19 switches. Their order matters: of several method or
// dictionary switches given together, the one earlier in this table wins.
#pragma once

#include <array>
#include <cstddef>

#include "cli/SwitchParser.h"

enum SwitchRow : std::size_t {
  kSwitchHelpQuestion,  // "?": usage
  kSwitchHelp,          // "H": usage
  kSwitchRecurse,       // "R"
  kSwitchMethod0,       // "M0": chain 0
  kSwitchMethod1,       // "M1": chain 1, 0
  kSwitchMethod2,       // "M2": chain 2, 1, 0
  kSwitchMethod3,       // "M3": chain 3, 2, 1, 0
  kSwitchDict2,         // "MD2" ... "MD1024": dictionary size in KB
  kSwitchDict4,
  kSwitchDict8,
  kSwitchDict16,
  kSwitchDict64,
  kSwitchDict128,
  kSwitchDict256,
  kSwitchDict512,
  kSwitchDict1024,
  kSwitchYes,        // "Y": assume yes
  kSwitchPassword,   // "G<password>"
  kSwitchOutputDir,  // "O<directory>"
  kSwitchCount,
};

inline constexpr std::array<SwitchSpec, kSwitchCount> kSwitchTable = {{
    {"?", SwitchKind::Plain},      {"H", SwitchKind::Plain},     {"R", SwitchKind::Plain},
    {"M0", SwitchKind::Plain},     {"M1", SwitchKind::Plain},    {"M2", SwitchKind::Plain},
    {"M3", SwitchKind::Plain},     {"MD2", SwitchKind::Plain},   {"MD4", SwitchKind::Plain},
    {"MD8", SwitchKind::Plain},    {"MD16", SwitchKind::Plain},  {"MD64", SwitchKind::Plain},
    {"MD128", SwitchKind::Plain},  {"MD256", SwitchKind::Plain}, {"MD512", SwitchKind::Plain},
    {"MD1024", SwitchKind::Plain}, {"Y", SwitchKind::Plain},     {"G", SwitchKind::String},
    {"O", SwitchKind::String},
}};
