/*
 * Runs zoqmount as a separate process and follows the mount it leaves behind through /proc, a
 * pidfd and fusermount3. A RealMount runs the program to its end, then finds the background server
 * by its command line and holds a pidfd on it, which unmounting and the destructor use to wait for
 * its end. The read functions return "errno N" in place of the bytes when a call fails, so a test
 * can compare either outcome as a string.
 */
#include "mounted/MountSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

const std::string& ZoqmountBinary() {
  // Looked up once, at the first call; changing the variable later has no effect. An empty
  // variable counts as unset.
  static const std::string binary = [] {
    const char* env = std::getenv("ZOQMOUNT_BINARY");
    if (env != nullptr && *env != '\0') return std::string(env);
    return std::string(ZOQMOUNT_BINARY);
  }();
  return binary;
}

bool IsMountPoint(const fs::path& dir) {
  std::error_code ec;
  // The table lists absolute, resolved paths, so a relative path or one through a symlink has to
  // be resolved before it is compared.
  const fs::path wanted = fs::weakly_canonical(dir, ec);
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    // Spaces and the like are octal escapes in the table; test paths have none.
    if (point == wanted.string()) return true;
  }
  return false;
}

std::string CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The kernel ends each word with a NUL. Dropping the last one first keeps a trailing space out:
  // "a\0b\0" becomes "a b".
  if (!words.empty() && words.back() == '\0') words.pop_back();
  std::replace(words.begin(), words.end(), '\0', ' ');
  return words;
}

pid_t FindProcess(const std::string& binary, const std::string& lastArg) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    std::string word;
    while (std::getline(in, word, '\0')) words.push_back(word);
    // Both words must match exactly, so binary has to be spelled as it was on the command line. A
    // process that ended during the scan yields no words and is passed over. The first match wins,
    // which is why a mount point used by one server only is needed.
    if (words.size() >= 2 && words.front() == binary && words.back() == lastArg) {
      found = static_cast<pid_t>(std::stol(name));
      break;
    }
  }
  closedir(proc);
  return found;
}

RealMount::RealMount(const fs::path& archive, const fs::path& mountpoint, const std::vector<std::string>& args,
                     std::string_view input)
    : Point(mountpoint) {
  std::vector<std::string> line = args;
  line.push_back(archive.string());
  line.push_back(mountpoint.string());
  Mounting = RunProgram(ZoqmountBinary(), line, mountpoint.parent_path(), input);
  // Pid and Pidfd stay -1 after a failed mount, which tells the other methods that there is no
  // server to wait for or kill.
  if (Mounting.ExitCode != 0) return;
  Pid = FindProcess(ZoqmountBinary(), mountpoint.string());
  // A pidfd keeps meaning this process even if its number is given to another one later.
  if (Pid > 0) Pidfd = static_cast<int>(syscall(SYS_pidfd_open, Pid, 0));
}

bool RealMount::AwaitServerEnd(int seconds) {
  // Without a pidfd there is no waiting: true if no server was found, else one look at whether the
  // pid still exists.
  if (Pidfd < 0) return Pid <= 0 || kill(Pid, 0) != 0;
  pollfd wait{Pidfd, POLLIN, 0};
  // A pidfd becomes readable when its process ends, so 1 means ended and 0 means the time ran out.
  // It stays readable, so asking again afterwards returns at once.
  return poll(&wait, 1, seconds * 1000) == 1;
}

bool RealMount::Unmount() {
  // The path is passed as $0 and quoted, so the shell does not split or interpret it.
  const RunResult run = RunProgram("/bin/sh", {"-c", "fusermount3 -u \"$0\" 2>&1", Point.string()}, "/");
  return run.ExitCode == 0 && AwaitServerEnd();
}

RealMount::~RealMount() {
  // Skipped when the test has unmounted already. If the plain unmount fails, -z detaches the mount
  // even while it is busy; SIGKILL follows only if the server outlives another ten seconds.
  if (IsMountPoint(Point) && !Unmount()) {
    RunProgram("/bin/sh", {"-c", "fusermount3 -uz \"$0\" 2>&1", Point.string()}, "/");
  }
  if (!AwaitServerEnd(10) && Pid > 0) kill(Pid, SIGKILL);
  if (Pidfd >= 0) close(Pidfd);
}

std::string ErrnoText(int error) { return "errno " + std::to_string(error); }

std::string ReadPath(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return ErrnoText(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      close(fd);
      return ErrnoText(error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

std::string ReadPathAt(const fs::path& path, off_t offset, std::size_t size) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return ErrnoText(errno);
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    // pread may deliver less than asked, so the loop goes on behind what it has. At the end of the
    // file the result is cut to what came: 10 bytes at offset 4 of "alive\n" give "e\n".
    const ssize_t n = pread(fd, bytes.data() + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      const int error = errno;
      close(fd);
      return ErrnoText(error);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

std::vector<std::string> ListNames(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec given, a directory that cannot be opened yields an empty list instead of an exception,
  // the same result as an empty directory.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
