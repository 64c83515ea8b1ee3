// The handler unlinks the registered file and re-raises the signal with its
// default disposition, so the parent sees the usual "killed by SIGINT" status.
//
// Registering changes no signal mask (extraction registers every file it
// makes): the name is written into one of two slots, the one the handler is
// not pointed at, and only then published by the slot's number, so the
// handler never sees a half-written name, on this thread or on another. A
// handler first sets a mark that it runs, then reads the number; a
// registration looks at the mark before it writes a slot and writes nothing
// once it is set. So a slot a handler may still be reading (on another
// thread) is never written: the handler read its number before the writer
// stored another one (the other slot's, or none), and the writer looks at
// the mark after that store, before it comes back to the slot.
#include "platform/InterruptCleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// SIGPIPE too: a reader of the console output that goes away (`x ... | head`)
// ends the run as an interrupt does.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

struct CleanupSlot {
  char Name[PATH_MAX];  // a name that does not fit is not registered
  int Directory = AT_FDCWD;
};
CleanupSlot gSlots[2];
constexpr int kNoSlot = -1;
std::atomic<int> gPublished{kNoSlot};  // the slot the handler removes
std::atomic<bool> gHandling{false};    // a handler has begun: no slot is written again
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only use lock-free atomics");
// Only a process whose program installed the handlers registers a name; in
// any other process (one that uses the library) registering does nothing, so
// threads working on separate archives never share the one name.
std::atomic<bool> gHandlersInstalled{false};

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kSignals) sigaddset(&set, s);
  return set;
}

extern "C" void OnInterrupt(int signal) {
  // The first handler removes the file; one on another thread at the same
  // time leaves it to that one.
  if (!gHandling.exchange(true)) {
    const int slot = gPublished.load();
    if (slot != kNoSlot) unlinkat(gSlots[slot].Directory, gSlots[slot].Name, 0);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // The signal is blocked while its handler runs; raise it and let it through.
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace

void SetInterruptCleanup(int directoryFd, std::string_view name) {
  if (!gHandlersInstalled.load(std::memory_order_acquire)) return;
  const int published = gPublished.load();
  // The file registered until now stays registered while the other slot is
  // written.
  const int slot = published == 0 ? 1 : 0;
  if (gHandling.load()) return;  // the process is ending with a signal
  if (name.empty() || name.size() >= sizeof gSlots[slot].Name || name.find('\0') != std::string_view::npos) {
    gPublished.store(kNoSlot);
    return;
  }
  char* const target = gSlots[slot].Name;
  std::memcpy(target, name.data(), name.size());
  target[name.size()] = '\0';
  // The program's names may use '\' between directories.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (target[i] == '\\') target[i] = '/';
  }
  gSlots[slot].Directory = directoryFd;
  gPublished.store(slot);
}

void ClearInterruptCleanup() {
  if (!gHandlersInstalled.load(std::memory_order_acquire)) return;
  gPublished.store(kNoSlot);
}

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_mask = InterruptSignals();  // one handler at a time
  for (const int s : kSignals) {
    struct sigaction previous {};
    // A signal the parent told this process to ignore (nohup) stays ignored.
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
  gHandlersInstalled.store(true, std::memory_order_release);
}
