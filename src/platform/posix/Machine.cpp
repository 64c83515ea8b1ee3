// What the POSIX backend knows about the machine: usable processors (the
// affinity mask, so a run under taskset or a container's CPU set counts only
// its own), physical memory, environment variables and the run queue.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ThreadCount.h"

std::uint32_t UsableProcessorCount() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // WebAssembly built without threads: a second thread cannot be started.
  return 1;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint32_t>(count);
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::uint32_t>(online) : 1;
#endif
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::optional<std::string_view> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The fourth field of /proc/loadavg, "runnable/total", counts the scheduling
// entities (threads) running or ready to run at the moment it is read.
std::optional<RunQueue> SystemRunQueue() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  text[got] = '\0';
  const char* field = text;
  for (int spaces = 0; spaces < 3; ++field) {
    if (*field == '\0') return std::nullopt;
    if (*field == ' ') ++spaces;
  }
  std::uint32_t runnable = 0;
  bool digits = false;
  for (; *field >= '0' && *field <= '9'; ++field, digits = true) runnable = runnable * 10 + (*field - '0');
  if (!digits || *field != '/') return std::nullopt;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online <= 0) return std::nullopt;
  return RunQueue{static_cast<std::uint32_t>(online), runnable};
}
