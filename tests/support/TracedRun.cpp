#include "support/TracedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string_view>
#include <stdexcept>

namespace {

// A scratch file outside the work directory (which the program may scan).
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& content) {
    char name[] = "/tmp/zoq-traced.XXXXXX";
    Fd = mkstemp(name);
    if (Fd < 0) throw std::runtime_error("mkstemp failed");
    Name = name;
    if (!content.empty() && write(Fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
      throw std::runtime_error("write failed");
    lseek(Fd, 0, SEEK_SET);
  }
  ~ScratchFile() {
    close(Fd);
    unlink(Name.c_str());
  }
  int Fd = -1;
  std::string Name;
};

std::string ReadTraceeString(pid_t pid, unsigned long long address) {
  const std::string memName = "/proc/" + std::to_string(pid) + "/mem";
  const int fd = open(memName.c_str(), O_RDONLY);
  if (fd < 0) return {};
  std::string out;
  char c;
  while (out.size() < 4096 && pread(fd, &c, 1, static_cast<off_t>(address + out.size())) == 1 && c != '\0') out += c;
  close(fd);
  return out;
}

enum class Call { Other, Change, Open };

// What a system call about to run does to the file system.
Call Classify(const __ptrace_syscall_info& info) {
  const auto nr = static_cast<long>(info.entry.nr);
  const auto* a = info.entry.args;
  if (nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev)
    return a[0] > 2 ? Call::Change : Call::Other;
  if (nr == SYS_openat) return (a[2] & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0 ? Call::Change : Call::Open;
  if (nr == SYS_ftruncate || nr == SYS_renameat || nr == SYS_renameat2 || nr == SYS_unlinkat || nr == SYS_mkdirat ||
      nr == SYS_fsync || nr == SYS_fdatasync || nr == SYS_truncate || nr == SYS_linkat)
    return Call::Change;
#ifdef SYS_rename
  if (nr == SYS_rename || nr == SYS_unlink || nr == SYS_mkdir || nr == SYS_rmdir || nr == SYS_creat || nr == SYS_link)
    return Call::Change;
  if (nr == SYS_open) return (a[1] & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0 ? Call::Change : Call::Open;
#endif
  return Call::Other;
}

// How ChangeCalls names a change.
std::string DescribeChange(pid_t tid, const __ptrace_syscall_info& info) {
  const auto nr = static_cast<long>(info.entry.nr);
  const auto* a = info.entry.args;
  if (nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev) return "write";
  if (nr == SYS_openat) return "open";
  if (nr == SYS_fsync || nr == SYS_fdatasync) return "sync";
  if (nr == SYS_renameat || nr == SYS_renameat2) return "rename " + ReadTraceeString(tid, a[3]);
  if (nr == SYS_linkat) return "link " + ReadTraceeString(tid, a[3]);
  if (nr == SYS_unlinkat) return "remove";
  if (nr == SYS_mkdirat) return "mkdir";
  if (nr == SYS_ftruncate || nr == SYS_truncate) return "truncate";
#ifdef SYS_rename
  if (nr == SYS_rename) return "rename " + ReadTraceeString(tid, a[1]);
  if (nr == SYS_link) return "link " + ReadTraceeString(tid, a[1]);
  if (nr == SYS_unlink || nr == SYS_rmdir) return "remove";
  if (nr == SYS_mkdir) return "mkdir";
  if (nr == SYS_open || nr == SYS_creat) return "open";
#endif
  return "other";
}

// A write to a pipe or socket changes no file: the sanitizers' runtimes probe
// memory by writing to a pipe of their own, from whichever thread.
bool WritesToPipe(pid_t tid, const __ptrace_syscall_info& info) {
  const auto nr = static_cast<long>(info.entry.nr);
  if (nr != SYS_write && nr != SYS_pwrite64 && nr != SYS_writev && nr != SYS_pwritev) return false;
  const std::string link = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(info.entry.args[0]);
  char target[64];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string_view name(target, static_cast<std::size_t>(n));
  return name.starts_with("pipe:") || name.starts_with("socket:");
}

// The path argument of an open.
unsigned long long OpenPathArgument(const __ptrace_syscall_info& info) {
  return static_cast<long>(info.entry.nr) == SYS_openat ? info.entry.args[1] : info.entry.args[0];
}

// Follows the traced process `pid` (stopped by its own SIGSTOP) and every
// thread it starts until it ends; counts the changes from the start when
// `fromStart`, else from its exec. Standard output is drained from `outRead`
// (-1 for none) at every stop.
TracedRunResult Trace(pid_t pid, int outRead, bool fromStart, const TracedRunOptions& options) {
  TracedRunResult result;
  const auto drain = [&] {
    if (outRead < 0) return;
    char buffer[65536];
    ssize_t n;
    while ((n = read(outRead, buffer, sizeof buffer)) > 0) result.Out.append(buffer, static_cast<std::size_t>(n));
  };
  int status = 0;
  waitpid(pid, &status, 0);  // the SIGSTOP before exec
  // Every thread of the program is traced (a worker thread opens the files
  // it codes), each stopping at its own system calls.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC | PTRACE_O_TRACECLONE));
  bool execed = fromStart;
  std::set<pid_t> started{pid};  // threads past their first stop
  pid_t resume = pid;            // the stopped thread to let go on; 0 for none
  int deliver = 0;
  for (;;) {
    if (resume != 0) ptrace(PTRACE_SYSCALL, resume, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    deliver = 0;
    resume = 0;
    const pid_t tid = waitpid(-1, &status, __WALL);
    if (tid < 0) throw std::runtime_error("waitpid failed");
    drain();
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (tid != pid) continue;  // one thread of the program ended
      if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    resume = tid;
    const int sig = WSTOPSIG(status);
    if (status >> 16 != 0) {
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) execed = true;
      continue;  // an event (exec, a new thread): nothing to pass on
    }
    if (!started.contains(tid)) {
      started.insert(tid);
      if (sig == SIGSTOP) continue;  // a new thread's first stop
    }
    if (sig != (SIGTRAP | 0x80)) {
      deliver = sig;  // a real signal: pass it on
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY || !execed)
      continue;
    switch (Classify(info)) {
      case Call::Change:
        if (WritesToPipe(tid, info)) break;
        ++result.Changes;
        result.ChangeCalls.push_back(DescribeChange(tid, info));
        if (options.BeforeChange && options.BeforeChange(result.Changes)) {
          kill(pid, SIGKILL);
          // Every thread is reaped; the program's own end comes last.
          for (pid_t t; (t = waitpid(-1, &status, __WALL)) >= 0;) {
            if (t == pid && (WIFSIGNALED(status) || WIFEXITED(status))) break;
          }
          result.Killed = true;
          drain();
          return result;
        }
        break;
      case Call::Open:
        if (options.BeforeOpen) options.BeforeOpen(ReadTraceeString(tid, OpenPathArgument(info)));
        break;
      case Call::Other:
        break;
    }
  }
  drain();
  return result;
}

}  // namespace

TracedRunResult RunTraced(const std::string& binary, const std::vector<std::string>& args,
                          const std::filesystem::path& workDir, const TracedRunOptions& options) {
  ScratchFile input(options.Input);
  // Standard output goes to a pipe, not a file, so that a file size limit
  // does not cut it; it is drained at every stop.
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  fcntl(outPipe[0], F_SETPIPE_SZ, 1 << 20);
  fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(input.Fd, 0);
    dup2(outPipe[1], 1);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    if (options.FileSizeLimit != 0) {
      const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("TZ", "UTC", 1);
    // LeakSanitizer cannot run under a tracer (sanitizer builds).
    const char* asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  TracedRunResult result = Trace(pid, outPipe[0], false, options);
  close(outPipe[0]);
  return result;
}

TracedRunResult RunTracedCall(const std::function<int()>& call, const TracedRunOptions& options) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.FileSizeLimit != 0) {
      const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);
    }
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    // No exit handlers, no flushing of the test's own streams: only the call.
    _exit(call());
  }
  return Trace(pid, -1, true, options);
}
