/*
 * Runs a program as a child process, feeds it the given input and collects its output, exit code
 * and peak memory. One poll loop in the parent serves all three pipes, so neither process stalls
 * on a full pipe while the other waits. The child is reaped only after both output pipes have
 * reached their end. The paths of the binaries come from the environment first, then from a
 * build-time macro, then from a plain name.
 */
#include "support/RunBinary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// The order matters: once setuid has given up root, the groups can no longer be changed.
bool BecomeUser(const OtherUser& user) {
  return setgroups(0, nullptr) == 0 && setgid(user.Gid) == 0 && setuid(user.Uid) == 0;
}

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir, std::string_view input) {
  return RunProgramAs(nullptr, binary, args, workDir, input);
}

RunResult RunProgramAs(const OtherUser* user, const std::string& binary, const std::vector<std::string>& args,
                       const std::filesystem::path& workDir, std::string_view input) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  // Without this, writing to a child that has closed its input would kill the calling process
  // instead of returning an error.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // A copy of inPipe[1] left open here would keep the child from ever seeing the end of its own
    // input.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (user != nullptr && !BecomeUser(*user)) _exit(125);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("TZ", "UTC", 1);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The reads below see end of file only when no write end is left open, the parent's included.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  SetNonBlocking(inPipe[1]);
  RunResult result;
  std::size_t written = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write drops the rest of the input, but reading goes on.
        if (w < 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == outPipe[0] ? result.Out : result.Err;
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
      } else {
        if (fds[i].fd == outPipe[0])
          outOpen = false;
        else
          errOpen = false;
      }
    }
  }
  // Still open when the child ended its output without taking all the input.
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // -1 stands for an end by signal.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.PeakRssKb = usage.ru_maxrss;
  return result;
}

// Looked up once, so later changes to the environment have no effect; an empty variable counts as
// unset.
const std::string& Zoq32Binary() {
  static const std::string binary = [] {
    const char* env = std::getenv("ZOQ32_BINARY");
    if (env != nullptr && *env != '\0') return std::string(env);
#ifdef ZOQ32_BINARY
    return std::string(ZOQ32_BINARY);
#else
    return std::string("zoq32");
#endif
  }();
  return binary;
}

const std::string& Zoq32TestHooksBinary() {
  static const std::string binary = [] {
    const char* env = std::getenv("ZOQ32_TESTHOOKS_BINARY");
    if (env != nullptr && *env != '\0') return std::string(env);
#ifdef ZOQ32_TESTHOOKS_BINARY
    return std::string(ZOQ32_TESTHOOKS_BINARY);
#else
    return std::string("zoq32_testhooks");
#endif
  }();
  return binary;
}
