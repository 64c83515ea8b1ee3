// The rule of names that extraction refuses, for callers that show or mount
// an archive's items without extracting them: the same rule as zoq_extract's
// and the program's "x".
#include <string_view>

#include "api/zoq.h"
#include "archive/SafeItemPath.h"

extern "C" int zoq_check_name(const char* name, size_t length, const char** reason) {
  if (reason != nullptr) *reason = "";
  if (name == nullptr && length != 0) return ZOQ_EARG;
  const ItemPathFault fault = FindItemPathFault(std::string_view(name == nullptr ? "" : name, length));
  if (fault == ItemPathFault::None) return ZOQ_OK;
  // The texts are string literals: they stay valid.
  if (reason != nullptr) *reason = ItemPathFaultText(fault).data();
  return ZOQ_EUNSAFE_NAME;
}
