#include "lz/PatriciaMatchFinder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// Index of the first bit in [from, to) at which the strings at `a` and `b`
// differ, bits taken most significant first; `to` when they agree there.
// Reads only the bytes that hold bits of the range; long stretches of equal
// bytes are skipped eight at a time. `work` counts the bytes compared.
inline std::uint32_t FirstDifferingBit(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from,
                                       std::uint32_t to, std::uint64_t& work) {
  if (from >= to) return to;
  const std::uint32_t first = from >> 3;
  const std::uint32_t end = ((to - 1) >> 3) + 1;  // one past the last byte
  std::uint32_t k = first;
  std::uint32_t x = static_cast<std::uint32_t>(a[k] ^ b[k]) & (0xFFu >> (from & 7));
  if (x == 0) {
    ++k;
    while (k + 8 <= end) {
      std::uint64_t wordA;
      std::uint64_t wordB;
      std::memcpy(&wordA, a + k, 8);
      std::memcpy(&wordB, b + k, 8);
      if (wordA != wordB) break;
      k += 8;
    }
    while (k < end && a[k] == b[k]) ++k;
    if (k == end) {
      work += end - first;
      return to;
    }
    x = a[k] ^ b[k];
  }
  work += k - first + 1;
  const std::uint32_t bit = k * 8 + static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint8_t>(x)));
  return std::min(bit, to);
}

inline std::uint32_t BitAt(const std::uint8_t* s, std::uint32_t bit) { return (s[bit >> 3] >> (7 - (bit & 7))) & 1u; }

// Node fields on the pool's base pointer, which the hot loops keep in a
// register (a store through the pool's bytes could otherwise alias it).
inline std::uint16_t HeaderAt(const std::uint8_t* pool, std::uint32_t node) {
  std::uint16_t value;
  std::memcpy(&value, pool + node * PatriciaMatchFinder::kNodeBytes, 2);
  return value;
}
inline std::uint32_t ChildAt(const std::uint8_t* pool, std::uint32_t node, std::uint32_t side) {
  std::uint32_t value;
  std::memcpy(&value, pool + node * PatriciaMatchFinder::kNodeBytes + 2 + 4 * side, 4);
  return value;
}

}  // namespace

PatriciaMatchFinder::PatriciaMatchFinder(const SlidingWindow& window)
    : Window(window),
      // Not value-initialised: only the nodes of the free list are ever
      // written, and a small item touches few of them.
      Pool(std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(window.WindowSize + kExtraNodes) * kNodeBytes)) {
  // An item of T bytes needs at most T nodes; a full window at most W plus
  // one per position of the tail, where subtrees may be dropped unfreed.
  const std::uint32_t used = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{kExtraNodes} + window.Total, window.WindowSize + kExtraNodes));
  for (std::uint32_t node = 0; node < used; ++node) {
    SetHeader(node, 0);
    SetChild(node, 0, node + 1);
    SetChild(node, 1, 0);
  }
}

std::uint32_t PatriciaMatchFinder::MostRecent(std::uint32_t node) {
  for (;;) {
    ++Work;
    const std::uint16_t header = Header(node);
    const std::uint32_t side = (header & kDirection) ? 1 : 0;
    const std::uint32_t child = Child(node, side);
    if (!(header & NodeFlag(side))) return child;
    node = child;
  }
}

std::uint32_t PatriciaMatchFinder::MostRecentIn(std::uint32_t node, std::uint32_t side) {
  const std::uint32_t child = Child(node, side);
  return (Header(node) & NodeFlag(side)) ? MostRecent(child) : child;
}

std::uint32_t PatriciaMatchFinder::MatchInEmptyTrie(std::uint32_t maxLen, std::uint32_t& distance) {
  const std::uint8_t* ring = Window.Data();
  const std::uint32_t cursor = Window.Cursor;
  const std::uint8_t* s = ring + cursor;
  const std::uint32_t previous = cursor == 0 ? Window.RingSize - 1 : cursor - 1;
  distance = 0;
  // A run that filled the whole look-ahead at the previous position goes on
  // while the two bytes just before the end are equal. At position 1 the
  // byte before the cursor is position 0 and the run is counted below.
  if (Window.Position > 1) {
    const std::uint8_t beforeEnd = maxLen >= 2 ? s[maxLen - 2] : ring[previous];
    if (beforeEnd == s[maxLen - 1]) return maxLen;
  }
  // Count the bytes from the cursor on that equal the byte before them.
  std::uint32_t length = 0;
  std::uint8_t before = ring[previous];
  while (length < maxLen && s[length] == before) {
    before = s[length];
    ++length;
  }
  Work += length + 1;
  if (length == maxLen) return maxLen;
  // The first node separates the previous position's string from the
  // cursor's at their first differing bit; positions met while the trie was
  // empty are not inserted.
  const std::uint32_t root = TakeNode();
  const std::uint8_t x = static_cast<std::uint8_t>(s[length] ^ before);
  const std::uint32_t skip = 8 * length + static_cast<std::uint32_t>(std::countl_zero(x));
  const std::uint32_t side = BitAt(s, skip);
  SetHeader(root, skip | (side ? kDirection : 0));
  SetChild(root, side, cursor);
  SetChild(root, side ^ 1, previous);
  return length;
}

std::uint32_t PatriciaMatchFinder::GetMatch(std::uint32_t& distance) {
  if (Window.Position == 0) return 1;
  const std::uint32_t maxLen = Window.MatchLimit();
  if (IsEmpty()) return MatchInEmptyTrie(maxLen, distance);

  const std::uint8_t* ring = Window.Data();
  const std::uint32_t cursor = Window.Cursor;
  const std::uint8_t* s = ring + cursor;

  // A run that filled the look-ahead at the previous position goes on: the
  // cursor takes the previous position's leaf, at distance 0.
  if (InsertRun) {
    if (maxLen == Window.MaxLength && s[maxLen - 2] == s[maxLen - 1]) {
      SetChild(RunNode, RunChild, cursor);
      distance = 0;
      ++Work;
      return maxLen;
    }
    InsertRun = false;
  }

  // Search: follow the cursor's bits down to a leaf, comparing nothing. Near
  // the end of the input this may look at bits past it; the comparison
  // below stops before they matter.
  std::uint32_t candidate;
  std::uint64_t work = 0;
  {
    const std::uint8_t* pool = Pool.get();
    std::uint32_t node = kRoot;
    std::uint32_t bit = 0;
    for (;;) {
      ++work;
      const std::uint16_t header = HeaderAt(pool, node);
      const std::uint32_t branch = bit + (header & kSkipMask);
      const std::uint32_t side = BitAt(s, branch);
      const std::uint32_t child = ChildAt(pool, node, side);
      if (!(header & NodeFlag(side))) {
        candidate = child;
        break;
      }
      node = child;
      bit = branch + 1;
    }
  }
  const std::uint8_t* c = ring + candidate;

  // Compare: walk the same path again, checking the skipped bits against
  // the candidate. Bytes are fetched as their first bit is needed; the first
  // node whose direction bit changes since the latest fetch is remembered,
  // as the most recent string sharing that many whole bytes lies in its
  // other subtree. A branch bit in the byte at the end counts as a byte that
  // would have to be fetched.
  const std::uint32_t endBit = 8 * maxLen;
  std::uint32_t remembered = 0;
  std::uint32_t rememberedByte = 0xFFFFFFFF;  // byte of its branch bit
  std::uint32_t node = kRoot;
  std::uint32_t bit = 0;
  std::uint8_t* const pool = Pool.get();
  for (;;) {
    ++work;
    const std::uint16_t header = HeaderAt(pool, node);
    const std::uint32_t branch = bit + (header & kSkipMask);
    const std::uint32_t limit = std::min(branch, endBit);
    const std::uint32_t differing = FirstDifferingBit(s, c, bit, limit, work);

    if (differing < limit) {
      // Split the node at the differing skipped bit.
      const std::uint32_t lower = TakeNode();
      SetHeader(lower, (header & ~kSkipMask) | (branch - differing - 1));
      SetChild(lower, 0, Child(node, 0));
      SetChild(lower, 1, Child(node, 1));
      const std::uint32_t side = BitAt(s, differing);
      SetHeader(node, (differing - bit) | (side ? kDirection : 0) | NodeFlag(side ^ 1));
      SetChild(node, side, cursor);
      SetChild(node, side ^ 1, lower);
      const std::uint32_t length = differing >> 3;
      const std::uint32_t source = rememberedByte == length
                                       ? MostRecentIn(remembered, (Header(remembered) & kDirection) ? 0 : 1)
                                       : MostRecent(lower);
      distance = DistanceTo(source);
      Work += work;
      return length;
    }

    if (branch >= endBit) {
      // The cursor's string equals every string below this node over the
      // whole match limit (only near the end of the input): the node keeps
      // only the cursor, and the subtree below it is dropped.
      distance = DistanceTo(MostRecent(node));
      SetHeader(node, header & kSkipMask);
      SetChild(node, 0, cursor);
      SetChild(node, 1, cursor);
      Work += work;
      return maxLen;
    }

    const std::uint32_t side = BitAt(s, branch);
    const std::uint16_t updated =
        static_cast<std::uint16_t>(side ? (header | kDirection) : (header & ~kDirection));
    std::memcpy(pool + node * kNodeBytes, &updated, 2);
    const bool remember = updated != header && rememberedByte != (branch >> 3);
    remembered = remember ? node : remembered;
    rememberedByte = remember ? branch >> 3 : rememberedByte;
    if (header & NodeFlag(side)) {
      node = ChildAt(pool, node, side);
      bit = branch + 1;
      continue;
    }

    // A leaf: compare with the candidate beyond it.
    assert(Child(node, side) == candidate);
    const std::uint32_t from = branch + 1;
    const std::uint32_t tail = FirstDifferingBit(s, c, from, endBit, work);
    Work += work;
    if (tail == endBit) {
      // Equal over the match limit: the newer string replaces the leaf.
      SetChild(node, side, cursor);
      distance = DistanceTo(candidate);
      if (distance == 0) {
        InsertRun = true;
        RunNode = node;
        RunChild = side;
      }
      return maxLen;
    }
    const std::uint32_t inner = TakeNode();
    const std::uint32_t innerSide = BitAt(s, tail);
    SetHeader(inner, (tail - from) | (innerSide ? kDirection : 0));
    SetChild(inner, innerSide, cursor);
    SetChild(inner, innerSide ^ 1, candidate);
    SetChild(node, side, inner);
    SetHeader(node, updated | NodeFlag(side));
    const std::uint32_t length = tail >> 3;
    const std::uint32_t source = rememberedByte == length
                                     ? MostRecentIn(remembered, (Header(remembered) & kDirection) ? 0 : 1)
                                     : candidate;
    distance = DistanceTo(source);
    return length;
  }
}

void PatriciaMatchFinder::Advance() {
  const std::uint32_t cursor = Window.Cursor;
  const std::uint32_t windowSize = Window.WindowSize;
  if (!WindowFull) {
    if (cursor < windowSize) return;
    WindowFull = true;
  }
  Remove(cursor >= windowSize ? cursor - windowSize : cursor + Window.RingSize - windowSize);
}

void PatriciaMatchFinder::Remove(std::uint32_t position) {
  if (IsEmpty()) return;
  const std::uint8_t* p = Window.Data() + position;
  const std::uint32_t n = Window.MaxLength;
  // Inside a run whose positions were not kept, nothing is searched: the
  // flag holds while the byte at the position equals the byte n after it.
  if (RemoveRun) {
    if (p[0] == p[n]) return;
    RemoveRun = false;
  }

  std::uint32_t parent = kRoot;
  std::uint32_t parentSide = 0;
  std::uint32_t node = kRoot;
  std::uint32_t bit = 0;
  std::uint32_t side;
  std::uint16_t header;
  const std::uint8_t* pool = Pool.get();
  std::uint64_t work = 0;
  for (;;) {
    ++work;
    header = HeaderAt(pool, node);
    const std::uint32_t branch = bit + (header & kSkipMask);
    side = BitAt(p, branch);
    if (!(header & NodeFlag(side))) break;
    parent = node;
    parentSide = side;
    node = ChildAt(pool, node, side);
    bit = branch + 1;
  }
  Work += work;

  if (Child(node, side) != position) {
    // Replaced by a newer equal string, or never inserted. When the n bytes
    // after it (position + 1 to position + n) repeat its byte, the positions
    // that follow were not kept either.
    std::uint32_t k = 1;
    while (k <= n && p[k] == p[0]) ++k;
    Work += k;
    if (k > n) RemoveRun = true;
    return;
  }

  const std::uint32_t siblingSide = side ^ 1;
  const std::uint32_t sibling = Child(node, siblingSide);
  const bool siblingIsNode = (header & NodeFlag(siblingSide)) != 0;
  if (node != kRoot) {
    SetChild(parent, parentSide, sibling);
    if (siblingIsNode) {
      SetHeader(sibling, Header(sibling) + (header & kSkipMask) + 1);
    } else {
      SetHeader(parent, Header(parent) & ~NodeFlag(parentSide));
    }
    if (InsertRun && RunNode == node) {
      RunNode = parent;
      RunChild = parentSide;
    }
    FreeNode(node);
    return;
  }
  if (!siblingIsNode) {
    FreeNode(kRoot);  // the trie is empty again
    InsertRun = false;
    return;
  }
  const std::uint16_t siblingHeader = Header(sibling);
  SetHeader(kRoot, (siblingHeader & ~kSkipMask) | ((header & kSkipMask) + (siblingHeader & kSkipMask) + 1));
  SetChild(kRoot, 0, Child(sibling, 0));
  SetChild(kRoot, 1, Child(sibling, 1));
  if (InsertRun && RunNode == sibling) RunNode = kRoot;
  FreeNode(sibling);
}
