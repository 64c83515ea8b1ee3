#include "lz/PatriciaMatchFinder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// Index of the first bit below `endBit` (a multiple of 8) at which the
// strings at `a` and `b` differ, bits taken most significant first; `endBit`
// when they agree there. Eight bytes at a time, reading nothing beyond
// endBit / 8 bytes of either string.
inline std::uint32_t FirstDifferingBit(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t endBit) {
  const std::uint32_t end = endBit >> 3;
  std::uint32_t k = 0;
  while (k + 8 <= end) {
    std::uint64_t wordA;
    std::uint64_t wordB;
    std::memcpy(&wordA, a + k, 8);
    std::memcpy(&wordB, b + k, 8);
    if (wordA != wordB) break;
    k += 8;
  }
  while (k < end && a[k] == b[k]) ++k;
  if (k == end) return endBit;
  return k * 8 + static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint8_t>(a[k] ^ b[k])));
}

inline std::uint32_t BitAt(const std::uint8_t* s, std::uint32_t bit) { return (s[bit >> 3] >> (7 - (bit & 7))) & 1u; }

}  // namespace

PatriciaMatchFinder::PatriciaMatchFinder(const SlidingWindow& window)
    : Window(window),
      // None of the three is cleared (nor, reused from an earlier item,
      // holds anything that matters): only the nodes of the free
      // list are ever read, every position's leaf slot is written when the
      // position is reached, and a node's holder when it enters the trie. A
      // small item thus touches few of their pages.
      Pool(window.WindowSize + kExtraNodes),
      NodeSlot(window.WindowSize + kExtraNodes),
      LeafSlot(window.RingSize) {
  assert(window.RingSize + SlidingWindow::kMirrorBytes <= kChildMask);
  // An item of T bytes needs at most T nodes; a full window at most W plus
  // one per position of the tail, where subtrees may be dropped unfreed.
  const std::uint32_t used = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{kExtraNodes} + window.Total, window.WindowSize + kExtraNodes));
  for (std::uint32_t node = 0; node < used; ++node) Pool[node] = MakeNode(kChild0IsNode, node + 1, 0);
}

std::uint32_t PatriciaMatchFinder::MostRecent(std::uint32_t node) {
  const Node* pool = Pool.get();
  for (;;) {
    ++Work;
    const Node record = pool[node];
    const std::uint32_t side = (static_cast<std::uint32_t>(record) >> 13) & 1;
    const std::uint32_t child = ChildOf(record, side);
    if (!(record & NodeFlag(side))) return child;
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
  const std::uint32_t branch = 8 * length + static_cast<std::uint32_t>(std::countl_zero(x));
  const std::uint32_t side = BitAt(s, branch);
  Pool[root] = MakeNode(branch | (side ? kDirection : 0), side ? previous : cursor, side ? cursor : previous);
  LeafSlot[cursor] = SlotOf(root, side);
  LeafSlot[previous] = SlotOf(root, side ^ 1);
  return length;
}

std::uint32_t PatriciaMatchFinder::GetMatch(std::uint32_t& distance) {
  const std::uint32_t cursor = Window.Cursor;
  LeafSlot[cursor] = kNoSlot;
  if (Window.Position == 0) return 1;
  const std::uint32_t maxLen = Window.MatchLimit();
  if (IsEmpty()) return MatchInEmptyTrie(maxLen, distance);

  const std::uint8_t* ring = Window.Data();
  const std::uint8_t* s = ring + cursor;
  Node* const pool = Pool.get();

  // A run that filled the look-ahead at the previous position goes on: the
  // cursor takes the previous position's leaf, at distance 0.
  if (InsertRun) {
    if (maxLen == Window.MaxLength && s[maxLen - 2] == s[maxLen - 1]) {
      pool[RunNode] = WithChild(pool[RunNode], RunChild, cursor);
      LeafSlot[cursor] = SlotOf(RunNode, RunChild);
      distance = 0;
      ++Work;
      return maxLen;
    }
    InsertRun = false;
  }

  // Search: follow the cursor's bits down to a leaf, comparing nothing, and
  // keep the path. Near the end of the input this may look at bits past it;
  // the second walk below stops before they matter.
  //
  // The walk is a chain of dependent loads that mostly miss the caches. Beside
  // it, the same walk runs for the strings at the next kLookaheadWalks
  // positions, one node per step, only reading: their paths through the
  // trie as it stands now are nearly those they will take, so their loads
  // overlap this one's and leave the nodes in cache. A finished look-ahead
  // walk stays on its last node. (Their strings are read through the ring's
  // mirror, which covers 252 bytes from 4 positions past any ring index.)
  // One such walk gave about 9 % on 8 MB of text at the 1 MB dictionary
  // (bench_lzfinder, median of 5, 2026-12-22); two or three gave less.
  // Walks carried over into the next call gave nothing measurable.
  std::uint32_t candidate;
  std::uint32_t depth = 0;
  {
    std::uint32_t node = kRoot;
    std::array<std::uint32_t, kLookaheadWalks> aheadNode{};
    for (;;) {
      assert(depth < kMaxDepth);
      Path[depth++] = node;
      const Node record = pool[node];
      const std::uint32_t branch = static_cast<std::uint32_t>(record) & kBranchMask;
      const std::uint32_t side = BitAt(s, branch);
      const std::uint32_t child = ChildOf(record, side);
      for (std::uint32_t k = 0; k < kLookaheadWalks; ++k) {
        const Node aheadRecord = pool[aheadNode[k]];
        const std::uint32_t aheadBranch = static_cast<std::uint32_t>(aheadRecord) & kBranchMask;
        const std::uint32_t aheadSide = BitAt(s + 1 + k, aheadBranch);
        const bool isNode = (aheadRecord & NodeFlag(aheadSide)) != 0;
        aheadNode[k] = isNode ? ChildOf(aheadRecord, aheadSide) : aheadNode[k];
      }
      if (!(record & NodeFlag(side))) {
        candidate = child;
        break;
      }
      node = child;
    }
    // Kept, so that the look-ahead loads are not optimised away.
    for (std::uint32_t k = 0; k < kLookaheadWalks; ++k) LookaheadSink += aheadNode[k];
  }
  const std::uint8_t* c = ring + candidate;

  // The cursor's string and the candidate's agree on every branch bit of
  // the path (the candidate lies on the cursor's side of each), so the first
  // bit where they differ at all is the first differing skipped bit, or the
  // first differing bit beyond the leaf: one comparison of whole words finds
  // it for the whole path.
  const std::uint32_t endBit = 8 * maxLen;
  const std::uint32_t differing = FirstDifferingBit(s, c, endBit);
  std::uint64_t work = depth + (differing >> 3) + 1;

  // Walk the path again (now in cache) to the node where it leaves the
  // trie. At every branch bit before it the node's direction bit takes the
  // cursor's side; the first node whose direction bit changes in the byte of
  // its branch bit is remembered, as the most recent string sharing that
  // many whole bytes lies in its other subtree. A branch bit in the byte at
  // the end counts as a byte that would have to be fetched.
  std::uint32_t remembered = 0;
  std::uint32_t rememberedByte = 0xFFFFFFFF;  // byte of its branch bit
  for (std::uint32_t i = 0;; ++i) {
    const std::uint32_t node = Path[i];
    const Node record = pool[node];
    const std::uint32_t header = HeaderOf(record);
    const std::uint32_t branch = header & kBranchMask;

    if (differing < branch && differing < endBit) {
      assert(i == 0 || differing > (Header(Path[i - 1]) & kBranchMask));
      // Split the node at the differing skipped bit: a free node takes over
      // the header (with the branch bit) and both children below it.
      const std::uint32_t lower = TakeNode();
      pool[lower] = record;
      NoteHolder(ChildOf(record, 0), (header & kChild0IsNode) != 0, SlotOf(lower, 0));
      NoteHolder(ChildOf(record, 1), (header & kChild1IsNode) != 0, SlotOf(lower, 1));
      const std::uint32_t side = BitAt(s, differing);
      pool[node] = MakeNode(differing | (side ? kDirection : 0) | NodeFlag(side ^ 1), side ? lower : cursor,
                            side ? cursor : lower);
      NodeSlot[lower] = SlotOf(node, side ^ 1);
      LeafSlot[cursor] = SlotOf(node, side);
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
      pool[node] = MakeNode(header & kBranchMask, cursor, cursor);
      Work += work;
      return maxLen;
    }

    const std::uint32_t side = BitAt(s, branch);
    const std::uint32_t updated = side ? (header | kDirection) : (header & ~kDirection);
    const bool remember = updated != header && rememberedByte != (branch >> 3);
    remembered = remember ? node : remembered;
    rememberedByte = remember ? branch >> 3 : rememberedByte;
    if (header & NodeFlag(side)) {
      pool[node] = WithHeader(record, updated);
      assert(Path[i + 1] == ChildOf(record, side));
      continue;
    }

    // A leaf: the difference lies beyond it.
    assert(ChildOf(record, side) == candidate);
    assert(differing > branch);
    Work += work;
    if (differing == endBit) {
      // Equal over the match limit: the newer string replaces the leaf.
      pool[node] = WithChild(WithHeader(record, updated), side, cursor);
      LeafSlot[cursor] = SlotOf(node, side);
      distance = DistanceTo(candidate);
      if (distance == 0) {
        InsertRun = true;
        RunNode = node;
        RunChild = side;
      }
      return maxLen;
    }
    const std::uint32_t inner = TakeNode();
    const std::uint32_t innerSide = BitAt(s, differing);
    pool[inner] = MakeNode(differing | (innerSide ? kDirection : 0), innerSide ? candidate : cursor,
                           innerSide ? cursor : candidate);
    LeafSlot[cursor] = SlotOf(inner, innerSide);
    LeafSlot[candidate] = SlotOf(inner, innerSide ^ 1);
    pool[node] = WithChild(WithHeader(record, updated | NodeFlag(side)), side, inner);
    NodeSlot[inner] = SlotOf(node, side);
    const std::uint32_t length = differing >> 3;
    const std::uint32_t source =
        rememberedByte == length ? MostRecentIn(remembered, (Header(remembered) & kDirection) ? 0 : 1) : candidate;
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
  const std::uint32_t position = cursor >= windowSize ? cursor - windowSize : cursor + Window.RingSize - windowSize;
  // The leaf of a position a few removals ahead, and the entry of its node's
  // holder, most likely miss the caches: they were last touched a window
  // ago. Asked for now, they arrive before that removal needs them (a hint
  // only: a stale slot costs a useless load, nothing else).
  const std::uint32_t ahead = position + kRemovePrefetch < Window.RingSize
                                  ? position + kRemovePrefetch
                                  : position + kRemovePrefetch - Window.RingSize;
  const std::uint32_t aheadSlot = LeafSlot[ahead];
  if (aheadSlot != kNoSlot) {
    __builtin_prefetch(&Pool[aheadSlot >> 1]);
    __builtin_prefetch(&NodeSlot[aheadSlot >> 1]);
  }
  Remove(position);
}

PatriciaMatchFinder::LeafPath PatriciaMatchFinder::WalkToLeaf(const std::uint8_t* string) {
  LeafPath path;
  std::uint32_t node = kRoot;
  const Node* pool = Pool.get();
  for (;;) {
    ++Work;
    const Node record = pool[node];
    const std::uint32_t branch = static_cast<std::uint32_t>(record) & kBranchMask;
    const std::uint32_t side = BitAt(string, branch);
    if (!(record & NodeFlag(side))) {
      path.Node = node;
      path.Side = side;
      return path;
    }
    path.Parent = node;
    path.ParentSide = side;
    node = ChildOf(record, side);
  }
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

  // Following the position's bits from the root reaches its leaf exactly
  // when it is in the trie. While no subtree has been dropped (before the
  // tail of the input) the leaf tables give the same answer directly.
  Node* const pool = Pool.get();
  LeafPath path;
  bool present;
  if (Window.Position > Window.TailStart) {
    path = WalkToLeaf(p);
    present = Child(path.Node, path.Side) == position;
  } else {
    const std::uint32_t slot = LeafSlot[position];
    present = slot != kNoSlot && !(Header(slot >> 1) & NodeFlag(slot & 1)) && Child(slot >> 1, slot & 1) == position;
    ++Work;
    if (present) {
      path.Node = slot >> 1;
      path.Side = slot & 1;
      if (path.Node != kRoot) {
        path.Parent = NodeSlot[path.Node] >> 1;
        path.ParentSide = NodeSlot[path.Node] & 1;
      }
    }
#ifndef NDEBUG
    const LeafPath walked = WalkToLeaf(p);
    assert(present == (Child(walked.Node, walked.Side) == position));
    assert(!present ||
           (walked.Node == path.Node && walked.Side == path.Side &&
            (path.Node == kRoot || (walked.Parent == path.Parent && walked.ParentSide == path.ParentSide))));
#endif
  }

  if (!present) {
    // Replaced by a newer equal string, or never inserted. When the n bytes
    // after it (position + 1 to position + n) repeat its byte, the positions
    // that follow were not kept either.
    std::uint32_t k = 1;
    while (k <= n && p[k] == p[0]) ++k;
    Work += k;
    if (k > n) RemoveRun = true;
    return;
  }

  LeafSlot[position] = kNoSlot;
  const std::uint32_t node = path.Node;
  const Node record = pool[node];
  const std::uint32_t header = HeaderOf(record);
  const std::uint32_t siblingSide = path.Side ^ 1;
  const std::uint32_t sibling = ChildOf(record, siblingSide);
  const bool siblingIsNode = (header & NodeFlag(siblingSide)) != 0;
  if (node != kRoot) {
    const std::uint32_t parent = path.Parent;
    const std::uint32_t parentSide = path.ParentSide;
    // A sibling node keeps its branch bit (its skip grows by the removed
    // node's skip + 1, which an absolute index needs no change for).
    Node parentRecord = WithChild(pool[parent], parentSide, sibling);
    if (!siblingIsNode) parentRecord &= ~static_cast<Node>(NodeFlag(parentSide));
    pool[parent] = parentRecord;
    NoteHolder(sibling, siblingIsNode, SlotOf(parent, parentSide));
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
  // The root takes over the sibling whole, branch bit included.
  const Node siblingRecord = pool[sibling];
  const std::uint32_t siblingHeader = HeaderOf(siblingRecord);
  pool[kRoot] = siblingRecord;
  NoteHolder(ChildOf(siblingRecord, 0), (siblingHeader & kChild0IsNode) != 0, SlotOf(kRoot, 0));
  NoteHolder(ChildOf(siblingRecord, 1), (siblingHeader & kChild1IsNode) != 0, SlotOf(kRoot, 1));
  if (InsertRun && RunNode == sibling) RunNode = kRoot;
  FreeNode(sibling);
}
