// What the Windows backend knows about the machine: the processors of the
// process's affinity mask, physical memory and environment variables.
#include <bit>
#include <cstdlib>

#include "platform/ThreadCount.h"
#include "platform/win32/WindowsApi.h"

std::uint32_t UsableProcessorCount() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
    return static_cast<std::uint32_t>(std::popcount(static_cast<std::uintptr_t>(processMask)));
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

std::uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

// The C runtime's copy of the environment, which is the one the process was
// started with.
std::optional<std::string_view> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Windows keeps no system-wide count of ready threads that a process can read
// cheaply; the callers then take every processor as free.
std::optional<RunQueue> SystemRunQueue() { return std::nullopt; }
