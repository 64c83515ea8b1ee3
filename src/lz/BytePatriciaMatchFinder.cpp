#include "lz/BytePatriciaMatchFinder.h"

#include <algorithm>
#include <cassert>

#include "lz/MatchLength.h"

#ifdef ZOQ_FINDER_COUNTS
#define ZOQ_COUNT(counter, amount) ((counter) += (amount))
#else
#define ZOQ_COUNT(counter, amount) ((void)0)
#endif

namespace {

// At most min(input, W) + 1 positions are in the trie at once (the cursor is
// inserted before the oldest leaf goes): as many leaves and one node fewer
// beside the root. The table starts at an eighth of that and grows.
std::uint64_t PositionsInTrie(const SlidingWindow& window) {
  return std::min<std::uint64_t>(window.Total - window.Position, window.WindowSize) + 1;
}

std::uint32_t FirstTableBits(const SlidingWindow& window) {
  return static_cast<std::uint32_t>(std::bit_width(PositionsInTrie(window) / 8 + 63));
}

}  // namespace

// Not cleared: Nodes are written as they are taken, and every position's
// LeafParent entry when it is inserted.
BytePatriciaMatchFinder::BytePatriciaMatchFinder(const SlidingWindow& window, ScratchShelf* shelf)
    : Window(window),
      StringLength(window.MaxLength),
      FirstPosition(window.Position),
      TableBits(FirstTableBits(window)),
      TableSize(std::uint32_t{1} << TableBits),
      Shelf(shelf),
      Nodes(PositionsInTrie(window) + 1, shelf),
      Table(TableSize, shelf),
      LeafParent(window.RingSize, shelf),
      Chain(256 * kChainStride, shelf),
      Enter(65536, shelf) {
  assert(StringLength <= SlidingWindow::kMirrorBytes && StringLength >= 2);
  assert(window.RingSize + SlidingWindow::kMirrorBytes <= kLeaf);
  assert(PositionsInTrie(window) + 1 <= kLeaf);
  std::fill_n(Table.get(), TableSize, kEmpty);
  Nodes[kRoot] = Node{0, 0, kRoot, 0, 0, {kEmpty, kEmpty}};
  std::fill_n(Chain.get(), 256 * kChainStride, kNoNode);
  std::fill_n(Enter.get(), 65536, kEmpty);
}

std::uint32_t BytePatriciaMatchFinder::TakeNode() {
  if (FreeHead != kRoot) {
    const std::uint32_t node = FreeHead;
    FreeHead = Nodes[node].Parent;
    return node;
  }
  return NextUnused++;
}

[[gnu::always_inline]] inline std::uint32_t BytePatriciaMatchFinder::FindSlot(std::uint32_t node, std::uint32_t byte) {
  for (std::uint32_t slot = HomeSlot(node, byte);; slot = NextSlot(slot)) {
    ZOQ_COUNT(Probes, 1);
    const std::uint32_t entry = Table[slot];
    if (entry == kEmpty) return slot;
    if (SlotByte(entry) != byte) continue;
    const std::uint32_t child = ChildOf(entry);
    // A leaf that proves the child of `node` is the walk's candidate, whose
    // bytes are read next: asked for beside the check of its parent, the two
    // loads overlap.
    if (child & kLeaf) __builtin_prefetch(Window.Data() + (child & kIndexMask));
    if (ParentOf(child) == node) return slot;
  }
}

// Backward-shift deletion: every entry after the hole, up to the next empty
// slot, moves into the hole unless its home slot lies between the hole and
// itself, that is when it is fewer slots from home than from the hole
// (moving it would put it before its home).
void BytePatriciaMatchFinder::EraseSlot(std::uint32_t slot) {
  std::uint32_t hole = slot;
  for (std::uint32_t next = NextSlot(hole);; next = NextSlot(next)) {
    const std::uint32_t entry = Table[next];
    if (entry == kEmpty) break;
    std::uint32_t displacement = entry >> kHintShift;
    if (displacement == kHintFar) {
      const std::uint32_t home = HomeSlot(ParentOf(ChildOf(entry)), SlotByte(entry));
      displacement = SlotsBetween(home, next);
    }
    const std::uint32_t gap = SlotsBetween(hole, next);
    if (displacement < gap) continue;
    Table[hole] = WithHint(SlotEdge(entry), displacement - gap);
    hole = next;
  }
  Table[hole] = kEmpty;
}

void BytePatriciaMatchFinder::PutInTable(std::uint32_t node, std::uint32_t byte, std::uint32_t edge) {
  const std::uint32_t slot = FindSlot(node, byte);
  assert(Table[slot] == kEmpty);
  const std::uint32_t home = HomeSlot(node, byte);
  Table[slot] = WithHint(edge, SlotsBetween(home, slot));
}

void BytePatriciaMatchFinder::GrowTable() {
  const std::uint32_t oldSize = TableSize;
  const ScratchArray<std::uint32_t> old = std::move(Table);
  ++TableBits;
  TableSize = oldSize * 2;
  Table = ScratchArray<std::uint32_t>(TableSize, Shelf);
  std::fill_n(Table.get(), TableSize, kEmpty);
  for (std::uint32_t slot = 0; slot < oldSize; ++slot) {
    const std::uint32_t entry = old[slot];
    if (entry != kEmpty) PutInTable(ParentOf(ChildOf(entry)), SlotByte(entry), SlotEdge(entry));
  }
}

[[gnu::always_inline]] inline BytePatriciaMatchFinder::EdgePlace BytePatriciaMatchFinder::FindEdge(std::uint32_t node,
                                                                                                   std::uint32_t byte) {
  const Node& record = Nodes[node];
  assert(InTable(record) == SpillsOver(record));
  EdgePlace place;
  for (std::int32_t k = 0; k < 2; ++k) {
    if (ByteOf(record.Inline[k]) == byte) {
      place.Edge = record.Inline[k];
      place.InlineSlot = k;
      return place;
    }
  }
  if (InTable(record)) {
    place.TableSlot = FindSlot(node, byte);
    const std::uint32_t entry = Table[place.TableSlot];
    place.Edge = entry == kEmpty ? kEmpty : SlotEdge(entry);
  }
  return place;
}

// Children go inline while a slot is free, else to the table. The caller
// counts the child.
void BytePatriciaMatchFinder::AddChild(std::uint32_t node, std::uint32_t byte, std::uint32_t child) {
  Node& record = Nodes[node];
  for (std::uint32_t k = 0; k < 2; ++k) {
    if (record.Inline[k] == kEmpty) {
      record.Inline[k] = EntryOf(child, byte);
      return;
    }
  }
  AddToTable(node, byte, EntryOf(child, byte));
}

void BytePatriciaMatchFinder::AddToTable(std::uint32_t node, std::uint32_t byte, std::uint32_t edge) {
  if (4 * (TableUsed + 1) > 3 * TableSize) GrowTable();
  ++TableUsed;
  PutInTable(node, byte, edge);
  Nodes[node].Spilled = 1;
}

void BytePatriciaMatchFinder::RemoveEdge(std::uint32_t node, const EdgePlace& place) {
  if (place.InlineSlot >= 0) {
    Nodes[node].Inline[place.InlineSlot] = kEmpty;
  } else {
    EraseSlot(place.TableSlot);
    --TableUsed;
  }
}

// The run of `string` (the bytes at its start equal to its first, 1 to n)
// from `previousRun`, the run of the string one byte before it, when that
// is known (not 0): inside a run it only shrinks, or, at n, goes on when the
// byte n - 1 on is the same, and only the first position of a run is
// counted byte by byte.
[[gnu::always_inline]] inline std::uint32_t BytePatriciaMatchFinder::RunAt(const std::uint8_t* string,
                                                                           std::uint32_t previousRun) const {
  if (previousRun >= 2) {
    if (previousRun < StringLength) return previousRun - 1;
    return StringLength - (string[StringLength - 1] != string[0]);
  }
  if (string[1] != string[0]) return 1;
  return 1 + MatchLength(string + 1, string, StringLength - 1);
}

// The records, slots and bytes that the walks of the next kAhead positions
// will read are last touched long ago and mostly miss the caches; the walk
// of each position depends on the one before (the trie changes), so the
// misses of consecutive walks do not overlap by themselves. Each position
// therefore starts a walk kAhead positions on, entering by Enter, and moves
// every walk ahead one step: it reads what its previous step asked for
// (arrived by now) and asks for the next record, slot or candidate's bytes.
// Hints only, without checks: the trie may change under them, a slot's
// entry is taken on its byte alone, and a walk through runs follows the
// chain nodes that the real walk skips.
[[gnu::always_inline]] inline bool BytePatriciaMatchFinder::StepAhead(AheadWalk& ahead, const AheadView& view) {
  const Node& record = view.Nodes[ahead.Node];
  std::uint32_t edge = kEmpty;
  if (ahead.Stage == 1) {
    const std::uint32_t byte = view.Ring[ahead.String + record.Depth];
    if (ByteOf(record.Inline[0]) == byte) {
      edge = record.Inline[0];
    } else if (ByteOf(record.Inline[1]) == byte) {
      edge = record.Inline[1];
    } else if (InTable(record)) {
      __builtin_prefetch(&view.Table[HomeSlotIn(view.TableBits, ahead.Node, byte)]);
      ahead.Byte = byte;
      ahead.Stage = 2;
      return true;
    } else if (record.Inline[0] != kEmpty && record.Inline[1] != kEmpty) {
      // No child for the byte and both inline edges taken: the insert puts
      // the third child in the table, at a slot no lookup has touched.
      __builtin_prefetch(&view.Table[HomeSlotIn(view.TableBits, ahead.Node, byte)]);
    }
  } else {
    std::uint32_t slot = HomeSlotIn(view.TableBits, ahead.Node, ahead.Byte);
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t entry = view.Table[slot];
      if (entry == kEmpty) break;
      if (SlotByte(entry) == ahead.Byte) {
        edge = entry;
        break;
      }
      slot = (slot + 1) & ((std::uint32_t{1} << view.TableBits) - 1);
    }
  }
  if (edge == kEmpty) {
    __builtin_prefetch(view.Ring + record.Last);
    return false;
  }
  const std::uint32_t child = ChildOf(edge);
  if (child & kLeaf) {
    __builtin_prefetch(view.Ring + (child & kIndexMask));
    __builtin_prefetch(&view.LeafParent[child & kIndexMask]);
    return false;
  }
  __builtin_prefetch(&view.Nodes[child]);
  ahead.Node = child;
  ahead.Stage = 1;
  return true;
}

void BytePatriciaMatchFinder::WalkAhead() {
  const std::uint32_t position = Window.Position;
  const AheadView view{Nodes.get(), Table.get(), TableBits, Window.Data(), LeafParent.get()};
  std::uint32_t aheads = Aheads;
  for (std::uint32_t i = 0; i < aheads;) {
    AheadWalk ahead = Ahead[i];
    if (ahead.Position > position && StepAhead(ahead, view)) {
      Ahead[i++] = ahead;
    } else {
      Ahead[i] = Ahead[--aheads];
    }
  }
  Aheads = aheads;
  if (Window.Total - position <= kAhead) return;
  // Started where the real walk will start, at the deepest chain node the
  // run reaches (its run counted from the one before, as the walk does) or
  // by Enter.
  const std::uint8_t* ring = Window.Data();
  const std::uint32_t index = RingAhead(Window.Cursor, kAhead);
  const std::uint8_t* string = ring + index;
  // Enter is larger than the nearest caches: its edge for the walk that
  // starts kEnterAhead positions later is asked for now.
  __builtin_prefetch(&Enter[EnterKey(ring + RingAhead(Window.Cursor, kAhead + kEnterAhead))]);
  AheadRun = RunAt(string, AheadRun);
  const std::uint32_t topDepth = ChainDepths[string[0]].DeepestUpTo(std::min(AheadRun, StringLength - 1));
  // At most kAhead - 1 walks are under way: those of the positions after
  // this one up to the new walk's.
  assert(Aheads < kAhead);
  if (topDepth >= 2) {
    // The chain nodes of a byte are few and in the caches: the first step,
    // from the record, is taken at once.
    AheadWalk ahead{ChainNode(string[0], topDepth), 0, 1, index, position + kAhead};
    if (StepAhead(ahead, view)) Ahead[Aheads++] = ahead;
    return;
  }
  const std::uint32_t edge = Enter[EnterKey(string)];
  if (edge == kEmpty) return;
  const std::uint32_t node = ChildOf(edge);
  if (node & kLeaf) {
    __builtin_prefetch(ring + (node & kIndexMask));
    return;
  }
  __builtin_prefetch(&Nodes[node]);
  Ahead[Aheads++] = AheadWalk{node, 0, 1, index, position + kAhead};
}

// Phase 1: follow the string's bytes from Top, comparing nothing, down to a
// leaf or to a node without a child for the string's byte. From the root or
// a depth-1 node the first step is Enter's.
void BytePatriciaMatchFinder::WalkDown(const std::uint8_t* string, Walk& walk) {
  const std::uint32_t first = string[0];
  walk.Run = RunAt(string, PreviousRun);
  assert(walk.Run == 1 + MatchLength(string + 1, string, StringLength - 1));
  const std::uint32_t topDepth = ChainDepths[first].DeepestUpTo(std::min(walk.Run, StringLength - 1));
  std::uint32_t node = topDepth != 0 ? ChainNode(first, topDepth) : kRoot;
  std::uint32_t count = 0;
  walk.Path[count] = node;
  walk.Depths[count++] = static_cast<std::uint8_t>(topDepth);
  std::uint32_t edge = topDepth <= 1 ? Enter[EnterKey(string)] : kEmpty;
  // Enter's element hangs from Top; a depth-1 Top without it has no child
  // for the second byte (the root may have one for the first byte whose
  // strings go on with another byte: the walk then steps down as usual).
  assert(edge == kEmpty || ParentOf(ChildOf(edge)) == node);
  if (edge == kEmpty && topDepth == 1) {
    assert(FindEdge(node, string[1]).Edge == kEmpty);
    walk.AtLeaf = false;
    walk.Candidate = ChainLast(first, 1, node);
    walk.Count = count;
    ZOQ_COUNT(PathNodes, 2);
    return;
  }
  for (;;) {
    assert(count <= kMaxPath);
    if (edge == kEmpty) {
      ZOQ_COUNT(WalkedNodes, 1);
      const Node& record = Nodes[node];
      walk.Depths[count - 1] = static_cast<std::uint8_t>(record.Depth);
      const std::uint32_t byte = string[record.Depth];
      edge = record.Inline[0];
      if (ByteOf(edge) != byte) {
        edge = record.Inline[1];
        if (ByteOf(edge) != byte) {
          edge = InTable(record) ? Table[FindSlot(node, byte)] : kEmpty;
          if (edge == kEmpty) {
            walk.AtLeaf = false;
            walk.Candidate = count == 1 && topDepth != 0 ? ChainLast(first, topDepth, node) : record.Last;
            break;
          }
        }
      }
    }
    const std::uint32_t child = ChildOf(edge);
    if (child & kLeaf) {
      walk.AtLeaf = true;
      walk.Candidate = child & kIndexMask;
      break;
    }
    node = child;
    walk.Path[count++] = node;
    edge = kEmpty;
  }
  walk.Count = count;
#ifdef ZOQ_FINDER_COUNTS
  // The root and the chain nodes above Top are on the path too.
  std::uint32_t above = 0;
  for (std::uint32_t d = 1; topDepth != 0 && d < topDepth; ++d) above += ChainNode(first, d) != kNoNode;
  PathNodes += count + walk.AtLeaf + (topDepth != 0 ? 1 + above : 0);
#endif
}

// The number of path nodes shallower than `depth`: depths rise along the
// path, so a binary search finds it (paths through runs of zero-filled
// records are a hundred nodes long and more).
std::uint32_t BytePatriciaMatchFinder::NodesAbove(const Walk& walk, std::uint32_t depth) const {
  std::uint32_t low = 0;
  std::uint32_t high = walk.Count;
  while (low < high) {
    const std::uint32_t middle = (low + high) / 2;
    if (walk.Depths[middle] < depth)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// Phase 3: the most recent position among those sharing at least `length`
// bytes with the string: the Last of the first node on the path at least
// that deep (a chain node above Top, Top, or a node below it), else the
// leaf reached.
// `above` is NodesAbove(walk, length).
std::uint32_t BytePatriciaMatchFinder::MostRecentSharing(const std::uint8_t* string, const Walk& walk,
                                                         std::uint32_t length, std::uint32_t above) const {
  const std::uint32_t first = string[0];
  const std::uint32_t topDepth = walk.Depths[0];
  if (length <= topDepth) {
    if (length == 0) return Nodes[kRoot].Last;
    const std::uint32_t depth = ChainDepths[first].ShallowestFrom(length);
    assert(depth != 0 && depth <= topDepth);
    return ChainLast(first, depth, ChainNode(first, depth));
  }
  if (above < walk.Count) return Nodes[walk.Path[above]].Last;
  assert(walk.AtLeaf);
  return walk.Candidate;
}

// The cursor becomes the Last of the chain nodes of `first` down to depth
// `run` (all on its path). Deeper chain nodes that took their Last from
// ChainLatest until now get it written into their records.
inline void BytePatriciaMatchFinder::TakeOverChainLast(std::uint32_t first, std::uint32_t run, std::uint32_t cursor) {
  LatestRun& latest = ChainLatest[first];
  if (run < latest.Run && run + 1 < StringLength) WriteChainLast(first, run + 1, latest);
  latest = {cursor, run};
}

// Writes `latest`'s position into the records of the chain nodes of
// `first` from depth `from` down to its run. Inside a run that is one
// depth a position.
void BytePatriciaMatchFinder::WriteChainLast(std::uint32_t first, std::uint32_t from, const LatestRun& latest) {
  const DepthSet& depths = ChainDepths[first];
  if (from == latest.Run) {
    if (depths.Has(from)) SetLastAndDepth(ChainNode(first, from), latest.Position, from);
    return;
  }
  for (std::uint32_t d = depths.ShallowestFrom(from); d != 0 && d <= latest.Run;
       d = d + 1 < StringLength ? depths.ShallowestFrom(d + 1) : 0) {
    SetLastAndDepth(ChainNode(first, d), latest.Position, d);
  }
}

// Phase 4: put the cursor's string into the trie. `common` is its common
// prefix with the candidate over the whole string length; the string leaves
// the path at the first node deeper than that, or at the node it reached.
// Every node above that point takes the cursor as its Last: the nodes below
// Top by a write each, the root too, the chain nodes through ChainLatest.
// `above` is NodesAbove(walk, common).
void BytePatriciaMatchFinder::Insert(const Walk& walk, std::uint32_t common, std::uint32_t above,
                                     std::uint32_t cursor) {
  const std::uint8_t* ring = Window.Data();
  const std::uint8_t* s = ring + cursor;
  const std::uint8_t* c = ring + walk.Candidate;
  const std::uint32_t leaf = kLeaf | cursor;
  // The path nodes that now hold the cursor's string (Top always does) are
  // the `above` shallower than `common`, and one more when the leaf becomes
  // a new child of the node the walk stopped at.
  if (above < walk.Count && walk.Depths[above] == common) {
    // A new child of the node where the walk stopped (the candidate's
    // subtree and the string part at that node's byte).
    assert(above + 1 == walk.Count && !walk.AtLeaf);
    const std::uint32_t node = walk.Path[above];
    AddChild(node, s[common], leaf);
    LeafParent[cursor] = node;
    ++Nodes[node].Children;
    ++above;
    if (common <= 1) Enter[EnterKey(s)] = leaf;
  } else if (above < walk.Count || common < StringLength) {
    // The string leaves the edge below Path[above - 1] at byte `common`:
    // a new node there takes the edge's lower end and the cursor's leaf.
    assert(above >= 1);
    const std::uint32_t parent = walk.Path[above - 1];
    const EdgePlace place = FindEdge(parent, s[walk.Depths[above - 1]]);
    assert(place.Edge != kEmpty);
    const std::uint32_t lower = ChildOf(place.Edge);
    const std::uint32_t split = TakeNode();
    Nodes[split] = Node{cursor, common, parent, 2, 0, {EntryOf(lower, c[common]), EntryOf(leaf, s[common])}};
    SetEdge(parent, place, split);
    SetParent(lower, split);
    LeafParent[cursor] = split;
    if (common <= walk.Run) {
      Chain[s[0] * kChainStride + common] = split;
      ChainDepths[s[0]].Set(common);
    }
    // A new depth-1 node keeps the lower end's entry and adds the leaf's.
    if (walk.Depths[above - 1] <= 1) Enter[EnterKey(s)] = common == 1 ? leaf : split;
  } else {
    // Equal to the candidate over the whole string length: the newer
    // position replaces the leaf.
    const std::uint32_t parent = walk.Path[above - 1];
    SetEdge(parent, FindEdge(parent, s[walk.Depths[above - 1]]), leaf);
    LeafParent[cursor] = parent;
    if (walk.Depths[above - 1] <= 1) Enter[EnterKey(s)] = leaf;
  }
  const std::uint32_t topDepth = walk.Depths[0];
  for (std::uint32_t i = topDepth != 0; i < above; ++i) SetLastAndDepth(walk.Path[i], cursor, walk.Depths[i]);
  if (topDepth != 0) SetLastAndDepth(kRoot, cursor, 0);
  TakeOverChainLast(s[0], walk.Run, cursor);
}

std::uint32_t BytePatriciaMatchFinder::GetMatch(std::uint32_t& distance) {
  const std::uint32_t cursor = Window.Cursor;
  const std::uint8_t* ring = Window.Data();
  const std::uint8_t* s = ring + cursor;
  if (IsEmpty()) {
    // The first position (of the input, or of a worker's prefill).
    AddChild(kRoot, s[0], kLeaf | cursor);
    Enter[EnterKey(s)] = kLeaf | cursor;
    LeafParent[cursor] = kRoot;
    Nodes[kRoot].Children = 1;
    Nodes[kRoot].Last = cursor;
    PreviousRun = RunAt(s, 0);
    return 1;
  }
  WalkAhead();
  Walk& walk = Current;
  WalkDown(s, walk);
  PreviousRun = walk.Run;
  // Phase 2: the candidate shares the string's longest common prefix with
  // the window (every skipped byte of the path is checked here at once).
  // Inside a run longer than n the candidate is the latest position of the
  // run's byte, one byte value throughout like the string: nothing to count.
  const LatestRun& latest = ChainLatest[s[0]];
  const bool wholeRun =
      walk.Run == StringLength && latest.Run == StringLength && walk.AtLeaf && walk.Candidate == latest.Position;
  // Otherwise the candidate lies below Top, a chain node whose strings
  // begin like the string (or the root): counting starts at Top's depth.
  const std::uint32_t known = walk.Depths[0];
  const std::uint32_t common =
      wholeRun ? StringLength : known + MatchLength(s + known, ring + walk.Candidate + known, StringLength - known);
  assert(common == MatchLength(s, ring + walk.Candidate, StringLength));
  const std::uint32_t length = std::min(common, Window.MatchLimit());
  const std::uint32_t above = NodesAbove(walk, common);
  distance = DistanceTo(MostRecentSharing(s, walk, length, length == common ? above : NodesAbove(walk, length)));
  Insert(walk, common, above, cursor);
  assert(MatchIsReal(length, distance));
  return length;
}

void BytePatriciaMatchFinder::Advance() {
  // After the call no position more than W - 1 bytes before the next one is
  // left: the position W bytes before the cursor goes, once there is one.
  if (Window.Position - FirstPosition < Window.WindowSize) return;
  const std::uint32_t cursor = Window.Cursor;
  const std::uint32_t windowSize = Window.WindowSize;
  const std::uint32_t oldest = cursor >= windowSize ? cursor - windowSize : cursor + Window.RingSize - windowSize;
  // The records a removal reads were last touched about a window ago and
  // most likely miss the caches. Asked for in three steps, each with what
  // the step before brought, they have arrived when the removal comes: the
  // leaf's parent record 3 x kPrefetchNode removals ahead; 2 x ahead, the
  // table slot of the leaf's edge and the grandparent that a merge reads;
  // kPrefetchNode ahead, the parent fields of the entries behind that slot
  // that a backward shift reads (those three or more slots from home). A
  // parent left with one child merges into the grandparent, reading the
  // bytes of its Last (asked for 2 x ahead) and the table slots of its last
  // child and of its own edge in the grandparent (kPrefetchNode ahead).
  // Hints only: a stale parent costs useless loads.
  const std::uint8_t* ring = Window.Data();
  __builtin_prefetch(&Nodes[LeafParent[RingAhead(oldest, 3 * kPrefetchNode)]]);
  {
    const std::uint32_t ahead = RingAhead(oldest, 2 * kPrefetchNode);
    const std::uint32_t parent = LeafParent[ahead];
    const Node& record = Nodes[parent];
    if (InTable(record)) __builtin_prefetch(&Table[HomeSlot(parent, ring[ahead + record.Depth])]);
    if (record.Children == 2) {
      __builtin_prefetch(&Nodes[record.Parent]);
      __builtin_prefetch(ring + record.Last + record.Depth);
    }
  }
  {
    const std::uint32_t ahead = RingAhead(oldest, kPrefetchNode);
    const std::uint32_t parent = LeafParent[ahead];
    const Node& record = Nodes[parent];
    if (InTable(record)) {
      std::uint32_t slot = HomeSlot(parent, ring[ahead + record.Depth]);
      for (std::uint32_t k = 0; k < kPrefetchShift; ++k) {
        const std::uint32_t entry = Table[slot];
        if (entry == kEmpty) break;
        const std::uint32_t child = ChildOf(entry);
        if (entry >> kHintShift == kHintFar) {
          __builtin_prefetch((child & kLeaf) ? static_cast<const void*>(&LeafParent[child & kIndexMask])
                                             : static_cast<const void*>(&Nodes[child]));
        }
        slot = NextSlot(slot);
      }
    }
    if (record.Children == 2 && parent != kRoot) {
      const std::uint8_t* last = ring + record.Last;
      if (InTable(record)) __builtin_prefetch(&Table[HomeSlot(parent, last[record.Depth])]);
      const Node& grand = Nodes[record.Parent];
      if (InTable(grand)) __builtin_prefetch(&Table[HomeSlot(record.Parent, last[grand.Depth])]);
    }
  }
  Remove(oldest);
}

void BytePatriciaMatchFinder::Remove(std::uint32_t ringIndex) {
  // A position replaced by a newer equal string is in no edge: its leaf's
  // recorded parent then has another child for its byte, or none.
  const std::uint8_t* ring = Window.Data();
  const std::uint32_t parent = LeafParent[ringIndex];
  const std::uint32_t depth = Nodes[parent].Depth;
  const std::uint32_t byte = ring[ringIndex + depth];
  const EdgePlace place = FindEdge(parent, byte);
  if (place.Edge != EntryOf(kLeaf | ringIndex, byte)) return;
  RemoveEdge(parent, place);
  // The only string below the root or a depth-1 node with its first bytes.
  if (depth <= 1) Enter[EnterKey(ring + ringIndex)] = kEmpty;
  Node& record = Nodes[parent];
  const std::uint32_t left = --record.Children;
  if (place.InlineSlot < 0) record.Spilled = SpillsOver(record);
  if (left == 1 && parent != kRoot) MergeIntoParent(parent, ring[ringIndex]);
}

// A node left with one child gives it to its own parent. The child's
// subtree holds the node's Last (the removed leaf was the oldest position),
// whose bytes name both edges. `first` is the first byte of the node's
// strings.
void BytePatriciaMatchFinder::MergeIntoParent(std::uint32_t node, std::uint32_t first) {
  const std::uint32_t depth = Nodes[node].Depth;
  std::uint32_t& chained = Chain[first * kChainStride + depth];
  const bool isChain = chained == node;
  const std::uint8_t* last = Window.Data() + (isChain ? ChainLast(first, depth, node) : Nodes[node].Last);
  const EdgePlace childPlace = FindEdge(node, last[depth]);
  assert(childPlace.Edge != kEmpty);
  const std::uint32_t child = ChildOf(childPlace.Edge);
  RemoveEdge(node, childPlace);
  const std::uint32_t parent = Nodes[node].Parent;
  const std::uint32_t parentDepth = Nodes[parent].Depth;
  const EdgePlace place = FindEdge(parent, last[parentDepth]);
  assert(ChildOf(place.Edge) == node);
  SetParent(child, parent);
  SetEdge(parent, place, child);
  // Below a depth-1 node the child is the topmost element of its first two
  // bytes now; below the root (the node was at depth 1) it already was.
  if (parentDepth <= 1 && depth >= 2) Enter[EnterKey(last)] = child;
  if (isChain) {
    chained = kNoNode;
    ChainDepths[first].Clear(depth);
  }
  FreeNode(node);
}

// Debug check of a result against the bytes themselves.
bool BytePatriciaMatchFinder::MatchIsReal(std::uint32_t length, std::uint32_t distance) const {
  if (length < 2) return true;
  if (distance >= Window.WindowSize || distance >= Window.Position) return false;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::int32_t offset = static_cast<std::int32_t>(i);
    if (Window.ByteAt(offset) != Window.ByteAt(offset - static_cast<std::int32_t>(distance) - 1)) return false;
  }
  return true;
}
