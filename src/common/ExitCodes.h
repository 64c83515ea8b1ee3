// The process exit codes, one name each; the entry point returns the code an
// exception carries, 1 when it carries none.
#pragma once

#include <cstdint>

enum ExitCode : std::int32_t {
  kExitSuccess = 0,
  kExitError = 1,           // command line, files, memory, "Bad Dict Size", skipped items
  kExitUnknownMethod = 2,   // "ERROR: unknown method"
  kExitDamagedArchive = 4,  // "CRC error", "Bad archive file header"
  kExitArchiveNotFound = 5,
  kExitNotAnArchive = 7,
  kExitTemporaryArchive = 8,  // the temporary archive cannot be created
};
