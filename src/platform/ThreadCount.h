// How many threads a run may use for coding: the ZOQ32_THREADS environment
// variable when it holds a whole number from 1 to 256, else the processors
// this process may run on, lowered so that the threads' working memory stays
// within a quarter of the machine's physical memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr std::string_view kThreadsVariable = "ZOQ32_THREADS";
inline constexpr std::uint32_t kMaxThreads = 256;

// The value of ZOQ32_THREADS when it is a whole number from 1 to 256 (decimal
// digits only, no sign or spaces); nothing otherwise, so that a mistyped
// value falls back to the default instead of ending the run.
std::optional<std::uint32_t> ParseThreadCount(std::string_view text);

// The default for `processors` usable CPUs and `memoryBytes` of physical
// memory (0: unknown), when each thread needs `bytesPerThread`: at most
// processors (and 256), at most a quarter of memory, at least 1.
std::uint32_t DefaultThreadCount(std::uint32_t processors, std::uint64_t memoryBytes, std::uint64_t bytesPerThread);

// The count for this run, from the environment and the machine.
std::uint32_t RunThreadCount(std::uint64_t bytesPerThread);
// The count ZOQ32_THREADS holds, when it holds a valid one.
std::optional<std::uint32_t> ChosenThreadCount();

// How many of `usable` processors other processes leave free at this moment,
// from the `runnable` threads of the whole system on its `online` processors
// of which `own` are this process's: the others are taken to spread evenly
// over the processors, so a process held to some of them meets its share.
// At least 0, at most `usable`.
std::uint32_t FreeProcessors(std::uint32_t usable, std::uint32_t online, std::uint32_t runnable, std::uint32_t own);

// What the backend reports about the machine: the processors this process
// may run on (at least 1) and the physical memory (0 when unknown), and the
// raw value of an environment variable.
std::uint32_t UsableProcessorCount();
std::uint64_t PhysicalMemoryBytes();
std::optional<std::string_view> EnvironmentValue(const char* name);
// The processors of the machine and the threads of every process that are
// running or ready to run now (this one's included), where the system tells
// (Linux); nothing elsewhere.
struct RunQueue {
  std::uint32_t Online = 0;
  std::uint32_t Runnable = 0;
};
std::optional<RunQueue> SystemRunQueue();
