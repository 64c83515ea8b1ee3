// The command line of zoqmount, read into what the mount needs; the FUSE
// options it does not know itself are passed on as they are.
//
//   zoqmount [--password=PW | --password-file=FILE] [-f] [-d] [-o OPTIONS]
//            ARCHIVE MOUNTPOINT
//   zoqmount --help | --version
#pragma once

#include <span>
#include <string>
#include <vector>

#include "mount/MountLimits.h"

struct MountCommand {
  bool Help = false;
  bool Version = false;
  bool Foreground = false;
  bool Debug = false;
  std::string Archive;
  std::string Mountpoint;
  bool HasPassword = false;
  std::string Password;
  std::string PasswordFile;  // "" for none, "-" for standard input
  // The mount options that go to FUSE, one each (the lists of -o split at
  // their unescaped commas, escapes kept).
  std::vector<std::string> FuseOptions;
  MountLimits Limits;
  // A mistake on the command line, "" for none.
  std::string Error;
};

// Reads argv[1..]. The text of --password=PW is overwritten in `args` with
// 'x's once read, so that the process list does not show it from then on.
MountCommand ReadMountCommand(std::span<char*> args);

// The help text and the version line, as printed.
std::string MountUsage();
std::string MountVersion();
