// A write to a pipe or socket whose reader has gone raises SIGPIPE, whose
// default action ends the process: the library would kill the program that
// called it. So SIGPIPE is blocked in the writing thread for the writes, the
// write fails with EPIPE instead, and the signal it left pending is taken
// before the thread's mask is put back, so that it is never delivered. A
// SIGPIPE that was pending before belongs to the caller and stays.

#include "platform/DescriptorWrite.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

bool WriteAll(int fd, std::span<const std::uint8_t> buffer, bool& brokenPipe) {
  while (!buffer.empty()) {
    const ssize_t n = ::write(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      brokenPipe = errno == EPIPE;
      return false;
    }
    if (n == 0) return false;
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

#ifndef __EMSCRIPTEN__
// SIGPIPE blocked in this thread while it lives.
class PipeSignalBlocked {
 public:
  PipeSignalBlocked() {
    sigemptyset(&PipeOnly);
    sigaddset(&PipeOnly, SIGPIPE);
    Blocked = ::pthread_sigmask(SIG_BLOCK, &PipeOnly, &Old) == 0;
    sigset_t pending;
    sigemptyset(&pending);
    AlreadyPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalBlocked() {
    if (Blocked) ::pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  }
  PipeSignalBlocked(const PipeSignalBlocked&) = delete;
  PipeSignalBlocked& operator=(const PipeSignalBlocked&) = delete;

  // Takes the SIGPIPE that a failed write raised, unless one was pending
  // before it.
  void ConsumeRaised() {
    if (!Blocked || AlreadyPending) return;
    const timespec none{};
    while (::sigtimedwait(&PipeOnly, nullptr, &none) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t PipeOnly;
  sigset_t Old;
  bool Blocked = false;
  bool AlreadyPending = false;
};
#endif

}  // namespace

bool WriteToDescriptor(int fd, std::span<const std::uint8_t> buffer) {
  bool brokenPipe = false;
#ifdef __EMSCRIPTEN__
  // The web page's file system has no pipes to a reader that went away.
  return WriteAll(fd, buffer, brokenPipe);
#else
  PipeSignalBlocked blocked;
  const bool written = WriteAll(fd, buffer, brokenPipe);
  if (brokenPipe) blocked.ConsumeRaised();
  return written;
#endif
}
