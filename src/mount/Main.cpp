// zoqmount: a .ZOQ archive as a read-only file system, through FUSE. The
// archive is opened and its tree built before anything is mounted, so every
// failure is told here, with its exit code; once the mount is made, the
// program goes to the background (unless -f or -d), and FUSE's loop serves
// it with several threads until it is unmounted or gets SIGINT, SIGTERM or
// SIGHUP.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <string>

#include "common/ExitCodes.h"
#include "mount/FuseOperations.h"
#include "mount/MountCommand.h"
#include "mount/MountedArchive.h"

namespace {

// The mount point is no directory, or FUSE could not mount.
constexpr int kExitMountFailed = 3;
// Allocations from this size on are mapped from the system directly.
constexpr int kDirectAllocation = 256 * 1024;

int Fail(int code, const std::string& message) {
  std::cerr << "zoqmount: " << message << "\n";
  return code;
}

// The first line of FILE ("-": of standard input), without its line end.
bool ReadPasswordFile(const std::string& file, std::string& password, std::string& error) {
  std::ifstream opened;
  if (file != "-") {
    opened.open(file, std::ios::binary);
    if (!opened) {
      error = file + ": " + std::strerror(errno);
      return false;
    }
  }
  std::istream& in = file == "-" ? std::cin : opened;
  if (!std::getline(in, password) && password.empty()) {
    error = (file == "-" ? std::string("standard input") : file) + ": no password in it";
    return false;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

// The archive's name for the mount table: the whole path where it resolves.
std::string FullName(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  if (full == nullptr) return path;
  std::string name = full;
  std::free(full);
  return name;
}

// The arguments FUSE reads: its own switches, the options the mount always
// takes (read-only, the modes checked by the kernel, the archive's name in
// the mount table), the user's -o options, and the mount point. The user's
// options come after ours, so they may name the mount otherwise, but "ro"
// comes last.
bool FuseArguments(const MountCommand& command, fuse_args& args) {
  char* ours = nullptr;
  char* user = nullptr;
  bool ok = fuse_opt_add_arg(&args, "zoqmount") == 0 && fuse_opt_add_opt(&ours, "default_permissions") == 0 &&
            fuse_opt_add_opt_escaped(&ours, ("fsname=" + FullName(command.Archive)).c_str()) == 0 &&
            fuse_opt_add_opt(&ours, "subtype=zoqmount") == 0;
  for (const std::string& option : command.FuseOptions) ok = ok && fuse_opt_add_opt(&user, option.c_str()) == 0;
  ok = ok && fuse_opt_add_opt(&user, "ro") == 0;
  if (command.Foreground) ok = ok && fuse_opt_add_arg(&args, "-f") == 0;
  if (command.Debug) ok = ok && fuse_opt_add_arg(&args, "-d") == 0;
  ok = ok && fuse_opt_add_arg(&args, "-o") == 0 && fuse_opt_add_arg(&args, ours) == 0 &&
       fuse_opt_add_arg(&args, "-o") == 0 && fuse_opt_add_arg(&args, user) == 0 &&
       fuse_opt_add_arg(&args, command.Mountpoint.c_str()) == 0;
  std::free(ours);
  std::free(user);
  return ok;
}

int Serve(const MountCommand& command, MountedArchive& archive) {
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  if (!FuseArguments(command, args)) return Fail(kExitError, "out of memory");
  fuse_cmdline_opts opts{};
  if (fuse_parse_cmdline(&args, &opts) != 0) {
    fuse_opt_free_args(&args);
    return kExitError;
  }
  int code = kExitMountFailed;
  fuse_session* session = fuse_session_new(&args, &MountOperations(), sizeof(fuse_lowlevel_ops), &archive);
  if (session == nullptr) {
    code = kExitError;  // FUSE has said which option it does not know
  } else {
    if (fuse_set_signal_handlers(session) == 0) {
      if (fuse_session_mount(session, opts.mountpoint) == 0) {
        fuse_daemonize(opts.foreground);
        fuse_loop_config* loop = fuse_loop_cfg_create();
        fuse_loop_cfg_set_clone_fd(loop, opts.clone_fd);
        fuse_loop_cfg_set_max_threads(loop, opts.max_threads);
        // Unset unless given (-o max_idle_threads=N): the loop's own default.
        if (opts.max_idle_threads != UINT_MAX) fuse_loop_cfg_set_idle_threads(loop, opts.max_idle_threads);
        code = fuse_session_loop_mt(session, loop) == 0 ? kExitSuccess : kExitError;
        fuse_loop_cfg_destroy(loop);
        fuse_session_unmount(session);
      }
      fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
  }
  std::free(opts.mountpoint);
  fuse_opt_free_args(&args);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The decoders' windows and tables (1 to 3 MB each) go to the system and
  // back at every allocation: malloc would otherwise raise its threshold for
  // that after the first free and keep them in its arenas, one per thread,
  // so that the process held far more than the decoders alive.
  mallopt(M_MMAP_THRESHOLD, kDirectAllocation);
  MountCommand command = ReadMountCommand(std::span(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0));
  if (!command.Error.empty()) {
    std::cerr << "zoqmount: " << command.Error << "\nTry 'zoqmount --help' for more.\n";
    return kExitError;
  }
  if (command.Help) {
    std::cout << MountUsage();
    return kExitSuccess;
  }
  if (command.Version) {
    std::cout << MountVersion();
    return kExitSuccess;
  }
  std::string error;
  if (!command.PasswordFile.empty() && !ReadPasswordFile(command.PasswordFile, command.Password, error))
    return Fail(kExitError, error);
  struct stat st {};
  if (stat(command.Mountpoint.c_str(), &st) != 0)
    return Fail(kExitMountFailed, command.Mountpoint + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(kExitMountFailed, command.Mountpoint + ": not a directory");
  MountFailure failure;
  const std::unique_ptr<MountedArchive> archive =
      MountedArchive::Open(command.Archive, command.Password, command.Limits, failure);
  if (!archive) return Fail(failure.ExitCode, failure.Message);
  return Serve(command, *archive);
}
