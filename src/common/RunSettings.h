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

// What one coding thread may need at the largest dictionary, its buffers
// included: the bound by which the default thread count keeps within a
// quarter of physical memory. Finding the matches of one large item in
// parallel at 1 MB takes per thread its finders (17.5 MB) and a share of
// the chunk slots (threads + 2 of 21 MB each), beside the serial coder's
// 22 MB: peak RSS on an 80 MB text was 131 MB at 2 threads, 210 MB at 4,
// 364 MB at 8 and 589 MB at 15 (2026-12-25), at most 66 MB a thread.
inline constexpr std::uint64_t kCoderMemoryPerThread = std::uint64_t{80} << 20;

struct RunSettings {
  std::string ArchiveName;  // with the default extension applied
  bool AssumeYes = false;   // overwrite without asking
  bool UseOutputDir = false;
  std::string OutputDir;                // as typed, case kept
  std::uint16_t DictionarySize = 1024;  // KB, for methods 2 and 3
  // The methods tried in turn for each added file, the last one always 0.
  std::array<std::uint8_t, 4> MethodChain = {2, 1, 0, 0};
  std::uint32_t MethodCount = 3;

  // Threads that may code at once (ZOQ32_THREADS, else the usable
  // processors); 1 codes one item at a time in the calling thread.
  std::uint32_t Threads = 1;
  // Threads set by ZOQ32_THREADS: a large item takes every one of them.
  // Else it takes those that other processes leave free when it starts.
  bool ThreadsChosen = false;

  std::span<const std::uint8_t> Methods() const { return {MethodChain.data(), MethodCount}; }
  // The chain from `first` (0 to 3) down to storing, which always fits: what
  // the -m switch chooses.
  void SetFirstMethod(std::uint8_t first);
};

// The settings of this process run.
extern RunSettings gRunSettings;
