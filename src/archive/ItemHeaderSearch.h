// Finding the items after a damaged item header. A damaged header says
// nothing trustworthy about where its item ends, so the walk cannot go on
// from it; instead the bytes after it are searched for the next place where
// an item header passes every check the archive reader makes (HeaderSize
// equal to 56 + NameLength, header and name inside the archive, the header
// CRC over both). A false find in random bytes needs a 16-bit field to agree
// and a CRC-32 to match; the packed data of a stored item that is itself an
// archive does hold real headers, and its items are then found as well.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/SharedArchiveBytes.h"

// The offset of the first item header that checks at `from` or after (and
// ends by `end`, the archive's length), or nothing when there is none.
std::optional<std::uint64_t> FindItemHeader(SharedArchiveBytes& bytes, std::uint64_t from, std::uint64_t end);
