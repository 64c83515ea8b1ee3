#include "support/PausedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

#include "support/FileBytes.h"
#include "support/RunBinary.h"

namespace {

constexpr int kMaxPolls = 15000;  // 2 ms each: 30 s

void Nap() {
  const timespec pause{0, 2'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace

PausedRun::PausedRun(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                     const std::string& point, const PausedRunOptions& options)
    : Point(point) {
  const std::string binary = Zoq32TestHooksBinary();
  const std::string out = Marker(".out").string();
  const std::string markers = Markers.Path().string();
  // Another user's run makes and removes its markers here too.
  if (options.User != nullptr) std::filesystem::permissions(Markers.Path(), std::filesystem::perms::all);
  std::vector<std::string> command = options.Wrapper;
  command.push_back(binary);
  command.insert(command.end(), args.begin(), args.end());
  Pid = fork();
  if (Pid < 0) throw std::runtime_error("fork failed");
  if (Pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int sink = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || sink < 0 || dup2(in, 0) < 0 || dup2(sink, 1) < 0 || chdir(workDir.c_str()) != 0) _exit(126);
    // A SIGQUIT must not leave a core file among the run's files.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The signals a test sends take their default course unless the run
    // itself handles them.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, SIG_DFL);
    setenv("TZ", "UTC", 1);
    setenv("ZOQ32_TEST_PAUSE_AT", point.c_str(), 1);
    setenv("ZOQ32_TEST_PAUSE_DIR", markers.c_str(), 1);
    if (options.Umask >= 0) umask(static_cast<mode_t>(options.Umask));
    if (options.User != nullptr && !BecomeUser(*options.User)) _exit(125);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(command.front().c_str(), argv.data());
    _exit(127);
  }
}

PausedRun::~PausedRun() {
  if (!Done && Pid > 0) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
  }
}

std::filesystem::path PausedRun::Marker(const char* suffix) const { return Markers.Path() / (Point + suffix); }

bool PausedRun::WaitUntilPaused() {
  for (int i = 0; i < kMaxPolls; ++i) {
    if (std::filesystem::exists(Marker(".reached"))) return true;
    if (!Done && waitpid(Pid, &Status, WNOHANG) == Pid) Done = true;
    if (Done) return false;
    Nap();
  }
  return false;
}

void PausedRun::Resume() {
  WriteFileBytes(Marker(".go"), "");
  // The run removes the go marker last when it leaves the point, so a run
  // that comes to the point again is not mistaken for one still waiting.
  for (int i = 0; i < kMaxPolls && std::filesystem::exists(Marker(".go")); ++i) Nap();
}

void PausedRun::Send(int signal) { kill(Pid, signal); }

PausedRunResult PausedRun::Finish() {
  if (!Done) {
    waitpid(Pid, &Status, 0);
    Done = true;
  }
  PausedRunResult result;
  result.Out = ReadFileBytes(Marker(".out"));
  if (WIFEXITED(Status)) result.ExitCode = WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) result.Signal = WTERMSIG(Status);
  return result;
}
