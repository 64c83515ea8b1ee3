// Dictionary size and method chain from the switches: the earlier switch in
// table order wins when several are given.
#include <gtest/gtest.h>

#include <vector>

#include "cli/SwitchSettings.h"
#include "cli/SwitchTable.h"

namespace {

// Carries command lines through SwitchParser and ApplySwitches into a RunSettings and compares the
// three resulting settings. The parse must succeed first, because ApplySwitches reads its result.
bool DashOnly(char c) { return c == '-'; }

struct SettingsCase {
  const char* Line;
  std::uint16_t DictionarySize;
  std::vector<std::uint8_t> Chain;
  bool AssumeYes;
};

class SwitchSettingsCases : public testing::TestWithParam<SettingsCase> {};

TEST_P(SwitchSettingsCases, FollowTableOrder) {
  const SettingsCase& c = GetParam();
  SwitchParser parser;
  ASSERT_EQ(parser.Parse(c.Line, kSwitchTable, DashOnly), SwitchParser::Status::Ok) << c.Line;
  RunSettings settings;
  settings.AssumeYes = !c.AssumeYes;  // every field is set, none kept
  // No row expects a size of 7, so a dictionary size that ApplySwitches left alone would be
  // noticed.
  settings.DictionarySize = 7;
  settings.MethodCount = 1;
  ApplySwitches(parser, settings);
  EXPECT_EQ(settings.DictionarySize, c.DictionarySize) << c.Line;
  const auto methods = settings.Methods();
  EXPECT_EQ(std::vector<std::uint8_t>(methods.begin(), methods.end()), c.Chain) << c.Line;
  EXPECT_EQ(settings.AssumeYes, c.AssumeYes) << c.Line;
}

// With no switch the result equals -md1024 with -m2. The position on the line does not matter:
// "-md64 -md8" gives 8 and "-m3 -m1" gives the chain of -m1. A chain counts down from the chosen
// method to 0, so -m3 yields 3, 2, 1, 0.
const SettingsCase kSettingsCases[] = {
    {"a arc", 1024, {2, 1, 0}, false},
    {"a arc -y", 1024, {2, 1, 0}, true},
    {"a arc -md2", 2, {2, 1, 0}, false},
    {"a arc -md512", 512, {2, 1, 0}, false},
    {"a arc -md1024", 1024, {2, 1, 0}, false},
    {"a arc -md64 -md8", 8, {2, 1, 0}, false},
    {"a arc -md1024 -md16", 16, {2, 1, 0}, false},
    {"a arc -m0", 1024, {0}, false},
    {"a arc -m1", 1024, {1, 0}, false},
    {"a arc -m2", 1024, {2, 1, 0}, false},
    {"a arc -m3", 1024, {3, 2, 1, 0}, false},
    {"a arc -m3 -m1", 1024, {1, 0}, false},
    {"a arc -m3 -md256 -m2 -md4", 4, {2, 1, 0}, false},
};

INSTANTIATE_TEST_SUITE_P(Table, SwitchSettingsCases, testing::ValuesIn(kSettingsCases));

}  // namespace
