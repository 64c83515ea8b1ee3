#include "archive/ItemHeaderSearch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "archive/ArchiveRecords.h"

namespace {

// The search reads the archive in blocks of this many candidate offsets,
// each block with the 55 bytes after it that its last header would need.
constexpr std::uint64_t kSearchBlock = 64u << 10;

std::uint16_t U16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The whole check, once the two size fields agree: header and name inside
// the archive, and the CRC over them.
bool HeaderChecks(SharedArchiveBytes& bytes, std::uint64_t at, const std::uint8_t* header, std::uint64_t end) {
  ItemHeaderBytes raw;
  std::copy_n(header, raw.size(), raw.begin());
  const ItemHeader parsed = ParseItemHeader(raw);
  if (at + kItemHeaderSize + parsed.NameLength > end) return false;
  std::string name(parsed.NameLength, '\0');
  if (!name.empty() &&
      !bytes.ReadAt(at + kItemHeaderSize, std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size())))
    return false;
  return ComputeHeaderCrc(parsed, name) == parsed.HeaderCrc;
}

}  // namespace

std::optional<std::uint64_t> FindItemHeader(SharedArchiveBytes& bytes, std::uint64_t from, std::uint64_t end) {
  std::vector<std::uint8_t> block;
  for (std::uint64_t start = from; start + kItemHeaderSize <= end; start += kSearchBlock) {
    const std::uint64_t candidates = std::min(kSearchBlock, end - kItemHeaderSize + 1 - start);
    block.resize(static_cast<std::size_t>(candidates + kItemHeaderSize - 1));
    if (!bytes.ReadAt(start, block)) return std::nullopt;
    for (std::size_t i = 0; i < candidates; ++i) {
      const std::uint8_t* header = block.data() + i;
      // HeaderSize (offset 6) = 56 + NameLength (offset 54): cheap, and
      // rarely true by chance.
      if (U16At(header + 6) != kItemHeaderSize + U16At(header + 54)) continue;
      if (HeaderChecks(bytes, start + i, header, end)) return start + i;
    }
  }
  return std::nullopt;
}
