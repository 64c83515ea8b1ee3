// The handler unlinks the registered file and re-raises the signal with its
// default disposition, so the parent sees the usual "killed by SIGINT" status.
// The registration is changed with those signals blocked, so the handler
// never sees a half-written name; the flag tells it whether one is set.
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

// A name that does not fit is not registered (nothing is removed then).
char gCleanupName[PATH_MAX];
int gCleanupDirectory = AT_FDCWD;
volatile sig_atomic_t gCleanupSet = 0;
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

// Blocks those signals for its lifetime.
class SignalBlock {
 public:
  SignalBlock() {
    const sigset_t set = InterruptSignals();
    sigprocmask(SIG_BLOCK, &set, &Saved);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &Saved, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t Saved;
};

extern "C" void OnInterrupt(int signal) {
  if (gCleanupSet != 0) {
    gCleanupSet = 0;
    unlinkat(gCleanupDirectory, gCleanupName, 0);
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
  const SignalBlock block;
  gCleanupSet = 0;
  if (name.empty() || name.size() >= sizeof gCleanupName || name.find('\0') != std::string_view::npos) return;
  std::memcpy(gCleanupName, name.data(), name.size());
  gCleanupName[name.size()] = '\0';
  // The program's names may use '\' between directories.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (gCleanupName[i] == '\\') gCleanupName[i] = '/';
  }
  gCleanupDirectory = directoryFd;
  gCleanupSet = 1;
}

void ClearInterruptCleanup() {
  if (!gHandlersInstalled.load(std::memory_order_acquire)) return;
  const SignalBlock block;
  gCleanupSet = 0;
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
