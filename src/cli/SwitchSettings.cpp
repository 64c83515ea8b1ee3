/*
 * Turns the presence flags of a finished parse into settings by walking small tables and stopping
 * at the first row present. Each setting handled here is written on every call, so a default
 * replaces whatever it held before.
 */
#include "cli/SwitchSettings.h"

#include <cstdint>

#include "cli/SwitchTable.h"

namespace {

// In table order: the first one present wins.
struct DictionarySwitch {
  SwitchRow Row;
  std::uint16_t SizeKb;
};
// The 1024 KB switch has no row, since it equals the default; given together with the 64 KB one,
// the result is 64.
constexpr DictionarySwitch kDictionarySwitches[] = {
    {kSwitchDict2, 2},   {kSwitchDict4, 4},     {kSwitchDict8, 8},     {kSwitchDict16, 16},
    {kSwitchDict64, 64}, {kSwitchDict128, 128}, {kSwitchDict256, 256}, {kSwitchDict512, 512},
};
constexpr std::uint16_t kDefaultDictionarySize = 1024;

struct MethodSwitch {
  SwitchRow Row;
  std::uint8_t FirstMethod;
};
constexpr MethodSwitch kMethodSwitches[] = {
    {kSwitchMethod0, 0}, {kSwitchMethod1, 1}, {kSwitchMethod2, 2}, {kSwitchMethod3, 3}};
constexpr std::uint8_t kDefaultFirstMethod = 2;

}  // namespace

// Needs a parse first: without one the row lookup throws std::out_of_range.
void ApplySwitches(const SwitchParser& parser, RunSettings& settings) {
  settings.AssumeYes = parser.IsPresent(kSwitchYes);

  settings.DictionarySize = kDefaultDictionarySize;
  for (const DictionarySwitch& dictionary : kDictionarySwitches) {
    if (parser.IsPresent(dictionary.Row)) {
      settings.DictionarySize = dictionary.SizeKb;
      break;
    }
  }

  std::uint8_t first = kDefaultFirstMethod;
  for (const MethodSwitch& method : kMethodSwitches) {
    if (parser.IsPresent(method.Row)) {
      first = method.FirstMethod;
      break;
    }
  }
  settings.SetFirstMethod(first);
}
