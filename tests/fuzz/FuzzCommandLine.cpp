// Arbitrary argument vectors: the switch parser on the joined line, the mask
// check, the wildcard rule and the archive names, then the whole driver. The
// input is split at NUL bytes into arguments.
//
// The driver runs in an empty scratch directory, and path separators are
// taken out of what it gets, so that whatever command the fuzzer spells it
// can only touch files of its own making there: no archive exists, so "x",
// "e", "t", "l", "v" and "d" end at the presence check, and "a" finds nothing
// to add and leaves nothing behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "archive/ArchiveNames.h"
#include "cli/Driver.h"
#include "common/Exceptions.h"
#include "cli/MaskValidity.h"
#include "common/RunSettings.h"
#include "cli/SwitchParser.h"
#include "cli/SwitchSettings.h"
#include "cli/SwitchTable.h"
#include "platform/MatchMask.h"

namespace {

constexpr std::size_t kMaxArguments = 24;

// Every switch character is '-' here, and '/' on Windows; the parser must
// cope with either set.
bool SlashOrDash(char c) { return c == '-' || c == '/'; }

// A table with every kind of switch and names that are prefixes of each
// other, for the paths the program's own table does not use.
constexpr SwitchSpec kAllKinds[] = {
    {"N", SwitchKind::Number}, {"NA", SwitchKind::Plain}, {"NAM", SwitchKind::String}, {"?", SwitchKind::Plain}};

void CheckParser(std::string_view line) {
  for (const SwitchParser::SwitchCharTest test : {static_cast<SwitchParser::SwitchCharTest>(nullptr), &SlashOrDash}) {
    SwitchParser parser;
    const SwitchParser::Status status =
        test == nullptr ? parser.Parse(line, kSwitchTable) : parser.Parse(line, kSwitchTable, test);
    if (status != SwitchParser::Status::Ok) continue;
    if (parser.WordCount() > SwitchParser::kMaxWords) std::abort();
    RunSettings settings;
    ApplySwitches(parser, settings);
    if (settings.MethodCount < 1 || settings.MethodCount > 4 || settings.MethodChain[settings.MethodCount - 1] != 0)
      std::abort();
    for (std::size_t i = 0; i < parser.WordCount(); ++i) {
      const std::string& word = parser.Word(i);
      // Every word as a mask over every word as a name: the wildcard rule on
      // arbitrary masks and names.
      if (IsValidMask(word)) {
        for (std::size_t j = 0; j < parser.WordCount(); ++j) (void)MatchMask(word, parser.Word(j));
      }
      const std::string archiveName = BuildArchiveName(word);
      const std::string temporaryName = BuildTemporaryName(archiveName);
      // The temporary archive is the archive itself only for a name that
      // the driver refuses for that reason.
      if (temporaryName == archiveName && !HasTemporaryExtension(archiveName)) std::abort();
    }
  }
  SwitchParser parser;
  if (parser.Parse(line, kAllKinds, &SlashOrDash) == SwitchParser::Status::Ok) {
    const SwitchState& number = parser.Switch(0);
    if (number.Present && (number.Number < 0 || number.Number > 999999999)) std::abort();
    if (parser.IsPresent(2) && (!parser.Switch(2).Text || parser.Switch(2).Text->empty())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (arguments.size() == kMaxArguments) break;
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  CheckParser(line);

  std::vector<std::string_view> views;
  for (std::string& argument : arguments) {
    std::replace(argument.begin(), argument.end(), '/', '_');
    std::replace(argument.begin(), argument.end(), '\\', '_');
    views.emplace_back(argument);
  }
  gRunSettings = RunSettings{};
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(ScratchDirectory());
  try {
    RunDriver(views);
  } catch (const TTMyException&) {
  }
  std::fflush(stdout);
  // Nothing may be left behind in the scratch directory.
  if (!std::filesystem::is_empty(ScratchDirectory())) std::abort();
  std::filesystem::current_path(home);
  return 0;
}
