// The texts of the status values and the version.
#include <cstddef>
#include <iterator>

#include "api/zoq.h"

namespace {

// The index of a text is its status value, so the order must follow the ZOQ_ constants, and a new
// status needs its text at the matching place.
constexpr const char* kTexts[] = {
    "no error",
    "bad argument",
    "not found",
    "not a .ZOQ archive",
    "Bad archive file header",
    "CRC error",
    "unknown method or format version",
    "not a safe relative path",
    "path goes through a symbolic link",
    "file exists",
    "input/output error",
    "out of memory",
    "stopped by the callback",
    "writer already finished, or handle in use",
};

}  // namespace

extern "C" const char* zoq_strerror(int status) {
  // With 14 texts, 0 to 13 are found here and 14 gives "unknown status".
  if (status < 0 || static_cast<std::size_t>(status) >= std::size(kTexts)) return "unknown status";
  return kTexts[status];
}

extern "C" const char* zoq_version(void) { return ZOQ_VERSION_TEXT; }
