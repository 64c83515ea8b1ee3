/*
 * Settles how many threads a run codes with, and estimates how many processors other processes
 * leave free. A valid environment value wins outright, even above the processor and memory limits;
 * otherwise the default is computed from what the backend reports. The calculations take plain
 * numbers, so only ChosenThreadCount and RunThreadCount ask the machine.
 */
#include "platform/ThreadCount.h"

#include <algorithm>

std::optional<std::uint32_t> ParseThreadCount(std::string_view text) {
  // Three digits are enough for 256 and keep the sum below from overflowing; "007" passes as 7.
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > kMaxThreads) return std::nullopt;
  return value;
}

std::uint32_t DefaultThreadCount(std::uint32_t processors, std::uint64_t memoryBytes, std::uint64_t bytesPerThread) {
  std::uint64_t count = std::clamp<std::uint32_t>(processors, 1, kMaxThreads);
  if (memoryBytes != 0 && bytesPerThread != 0) {
    count = std::min<std::uint64_t>(count, memoryBytes / 4 / bytesPerThread);
  }
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(count, 1));
}

std::optional<std::uint32_t> ChosenThreadCount() {
  const std::optional<std::string_view> text = EnvironmentValue(kThreadsVariable.data());
  return text ? ParseThreadCount(*text) : std::nullopt;
}

std::uint32_t RunThreadCount(std::uint64_t bytesPerThread) {
  if (const std::optional<std::uint32_t> count = ChosenThreadCount()) return *count;
  return DefaultThreadCount(UsableProcessorCount(), PhysicalMemoryBytes(), bytesPerThread);
}

std::uint32_t FreeProcessors(std::uint32_t usable, std::uint32_t online, std::uint32_t runnable, std::uint32_t own) {
  if (online < usable) online = usable;
  if (online == 0) return 0;
  // Unsigned, so `own` above `runnable` must not wrap. With usable 4, online 8, runnable 6 and own
  // 1, others is 5, taken is (20 + 4) / 8 = 3, and 1 is free.
  const std::uint64_t others = runnable > own ? runnable - own : 0;
  // Rounded to the nearest: half a processor taken counts as taken.
  const std::uint64_t taken = (others * usable + online / 2) / online;
  return taken >= usable ? 0 : static_cast<std::uint32_t>(usable - taken);
}
