// The 8.3-style wildcard rule. A '*' does not run to the end of the name but
// only to the name's next dot, and swallows the rest of the mask up to the
// mask's next dot: so "*" matches names without a dot, "*.*" names with at
// most one dot, and "a*b" is the same mask as "a*". A '.' of the mask also
// matches the end of a name that has no extension ("abc.*" matches "abc").
// The one exception is "*.*" itself, which stands for every file, whatever
// number of dots its name has ("jquery.min.js", "libfoo.so.1").

#include "platform/MatchMask.h"

#include "common/AsciiCase.h"

bool MatchMask(std::string_view mask, std::string_view name) {
  if (mask == kEveryFileMask) return true;
  std::size_t m = 0, n = 0;
  for (;;) {
    if (m < mask.size() && mask[m] == '*') {
      while (m < mask.size() && mask[m] != '.') ++m;
      while (n < name.size() && name[n] != '.') ++n;
    }
    if (m == mask.size()) return n == name.size();
    if (n == name.size()) {
      if (mask[m] != '.') return false;
      ++m;
      continue;
    }
    if (mask[m] == '?' || UpperAscii(mask[m]) == UpperAscii(name[n])) {
      ++m;
      ++n;
      continue;
    }
    return false;
  }
}
