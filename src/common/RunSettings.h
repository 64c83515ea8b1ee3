// The settings of one run, fixed by the driver from the command line before a
// command starts. The commands and the item pipeline only read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Longest archive name, temporary name, output directory or typed name (in
// characters) that a command line may carry.
inline constexpr std::size_t kMaxNameLength = 259;

struct RunSettings {
  std::string ArchiveName;  // with the default extension applied
  bool AssumeYes = false;   // overwrite without asking
  bool UseOutputDir = false;
  std::string OutputDir;  // as typed, case kept
  std::uint16_t DictionarySize = 1024;  // KB, for methods 2 and 3
  // The methods tried in turn for each added file, the last one always 0.
  std::array<std::uint8_t, 4> MethodChain = {2, 1, 0, 0};
  std::uint32_t MethodCount = 3;

  std::span<const std::uint8_t> Methods() const { return {MethodChain.data(), MethodCount}; }
};

// The settings of this process run.
extern RunSettings gRunSettings;
