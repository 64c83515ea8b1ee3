// A byte-branching PATRICIA trie over the strings at the last W positions of
// the window. For every position it yields the longest earlier match (capped
// at the window's match limit) at the smallest distance among equally long
// ones, and inserts the position.
//
// Every position's string is taken as the n bytes from it (n = the window's
// longest match, 252), so no string is a prefix of another and every leaf
// lies at depth n. Near the end of the input those n bytes run past the last
// input byte into bytes that no refill changes any more; the match limit cuts
// every result before them, so they only shape the trie.
//
// An internal node branches on one byte of its strings, at its depth (the
// strings below it agree on every byte before), and keeps Last, the most
// recent position inserted below it. Walking down by the current string's
// bytes ends in the subtree that holds its longest common prefix L with any
// string of the window, and the most recent string sharing L bytes is the
// Last of the first node on that path whose depth is L or more (or, when no
// node is that deep, the leaf the walk reached). One walk down answers the
// search; nothing is compared on the way (the skipped bytes are checked once,
// against the candidate, eight at a time).
//
// Node record (16 bytes, host order, never leaves memory):
//   Last      21 bits  ring index of the most recent position below the node
//   Depth     11 bits  index of the byte the node branches on (below n)
//   Parent    21 bits  node number of the parent; free nodes chain through it
//   Children   9 bits  number of children (2..256; the root also 0 or 1)
//   Spilled    1 bit   some of the children are in the table (below)
//   Inline    2 x 32   two of the children, as edges (below), or empty
// A node is made by a split with exactly two children, which it keeps in
// its record; only a third child and more go to one open-addressing hash
// table keyed by (node, byte). Most nodes below the first few levels never
// have more than two, so a walk mostly reads one record per node and nothing
// else. An edge is a u32: bits 0-21 the child (bit 21 set: a leaf, bits 0-20
// its ring index; clear: a node number), bits 22-29 the byte. A table entry
// is an edge and, in bits 30-31, its distance from its home slot (3: three
// or more); its key's node is not stored but is the child's parent (Parent,
// or LeafParent for a leaf). Removal deletes by backward shift, which needs
// an entry's home, so that only entries three or more slots from home cost
// the load of their parent; the table never fills with tombstones, and it
// doubles when three quarters full.
//
// Runs. A string that begins with r bytes of one value z passes, from the
// root, exactly the nodes whose strings begin with z repeated (depth d <= r:
// "chain nodes" of z at depth d). In input made of zero-filled records such
// chains are a node at nearly every depth, and walking them node by node
// would be a chain of dependent loads as long as the run. The chain nodes of
// every byte value are therefore also listed by depth (Chain), with a bitmap
// of the depths that hold one (ChainDepths): the walk starts at the deepest
// chain node its run reaches, found in a few word operations, and the chain
// nodes above it stay off its path list. A node's chain status is fixed for
// its life: it is set when a split makes the node and cleared when a merge
// frees it.
//
// Nor is Last written on each chain node: every string that begins with z
// and whose run reaches depth d passes the chain node of z at depth d, so the
// most recent position beginning with z, with its run (ChainLatest[z]), is
// the Last of every chain node of z down to that run's depth. A node's own
// Last field counts only for chain nodes deeper than that; it is written
// when a newer position with a shorter run takes ChainLatest over. Along a
// run the reach shrinks by one a position, so that is about one record a
// position, where writing Last on the path would be one a chain node.
//
// Entry. Below the root and the nodes at depth 1 (at most 256 of them) hang
// most of the table's lookups; a dense table of 65,536 edges (Enter), keyed
// by a string's first two bytes, holds the topmost trie element (a node at
// depth 2 or deeper, or a leaf) whose strings begin with those bytes, or
// nothing when no string does. The walk takes it in place of the first one
// or two steps. It is kept exact where such an element changes: a new child
// of the root or of a depth-1 node, a split or a replaced leaf right below
// one of them, the removal of such a child, and a merge that lifts a node's
// last child up to one of them.
//
// Walks ahead. The records, slots and bytes a walk reads were mostly last
// touched long ago, and each walk depends on the trie the one before left,
// so their misses would come one after another. Each position therefore
// starts a walk for the position kAhead on and moves every walk under way
// one step down, each asking the caches for what its next step reads (see
// WalkAhead); removals ask for theirs the same way some positions before.
// Both are hints only and change no answer.
//
// The finder keeps no state outside itself. It starts at the window's
// position when built: a finder built over a window that starts at an
// arbitrary stream position (a worker's chunk with the W bytes before it)
// takes those bytes in by GetMatch calls whose results are dropped, then
// answers for the chunk exactly as one pass over the whole input would.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "lz/ScratchArray.h"
#include "lz/SlidingWindow.h"

class BytePatriciaMatchFinder {
 public:
  static constexpr std::uint32_t kRoot = 0;

  // Its arrays come from `shelf` when there is one, and go back there.
  explicit BytePatriciaMatchFinder(const SlidingWindow& window, ScratchShelf* shelf = nullptr);

  BytePatriciaMatchFinder(const BytePatriciaMatchFinder&) = delete;
  BytePatriciaMatchFinder& operator=(const BytePatriciaMatchFinder&) = delete;

  // Length of the longest match at the window's position (0 or 1: none),
  // with the distance value of its most recent occurrence; inserts the
  // position. Called exactly once per position, in order.
  std::uint32_t GetMatch(std::uint32_t& distance);
  // Removes the position that leaves the window before the next position.
  void Advance();

  bool IsEmpty() const { return Nodes[kRoot].Children == 0; }

  // Work done so far, counted only in a build with ZOQ_FINDER_COUNTS: trie
  // nodes on search paths (leaves included), the nodes among them whose
  // records the walk loaded one after another (the others came from the
  // chain list), and hash slots read.
  std::uint64_t PathNodes = 0;
  std::uint64_t WalkedNodes = 0;
  std::uint64_t Probes = 0;

 private:
  struct Node {
    std::uint32_t Last : 21;
    // 11 bits, though depths stay below 256: the two fields fill their word,
    // so that setting both is one store, without reading the record.
    std::uint32_t Depth : 11;
    std::uint32_t Parent : 21;
    std::uint32_t Children : 9;
    std::uint32_t Spilled : 1;
    std::array<std::uint32_t, 2> Inline;
  };
  static_assert(sizeof(Node) == 16);
  // Where a node's child for a byte is: an inline slot (0 or 1), a table
  // slot, or nowhere (Edge kEmpty).
  struct EdgePlace {
    std::uint32_t Edge = kEmpty;
    std::int32_t InlineSlot = -1;
    std::uint32_t TableSlot = 0;
  };
  static constexpr std::uint32_t kLeaf = 1u << 21;
  static constexpr std::uint32_t kIndexMask = kLeaf - 1;
  static constexpr std::uint32_t kChildMask = (kLeaf << 1) - 1;
  static constexpr std::uint32_t kByteShift = 22;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr std::uint32_t kHintShift = 30;
  static constexpr std::uint32_t kHintFar = 3;  // three slots from home or more
  static constexpr std::uint32_t kHintMask = kHintFar << kHintShift;
  // Depths run from 0 to n - 1 and rise along a path: at most n nodes.
  static constexpr std::uint32_t kMaxPath = SlidingWindow::kMirrorBytes + 1;
  // Removals ahead whose records Advance asks the caches for.
  static constexpr std::uint32_t kPrefetchNode = 8;
  // Table entries from a removal's slot on whose parents are asked for.
  // 2026-12-26, against xz -6 -T1 (15 cores, load 5-16, medians of 5): 8
  // against 4, magic.mgc 0.39x -> 0.42x (its table is two thirds full, with
  // long clusters); 12 no better.
  static constexpr std::uint32_t kPrefetchShift = 8;

  // The walk down the trie by the current string's bytes. It starts at Top,
  // the deepest chain node of the string's first byte that its run reaches
  // (the root when there is none), which is Path[0]; the nodes above Top are
  // the root and the shallower chain nodes, known from the chain list. The
  // walk ends at Path[Count - 1] when that node has no child for the
  // string's byte, else at the leaf Candidate below it.
  struct Walk {
    std::array<std::uint32_t, kMaxPath> Path;
    // Depth of each path node, as the walk learnt it: the searches along
    // the path and the updates of Last read no record again.
    std::array<std::uint8_t, kMaxPath> Depths;
    std::uint32_t Count = 0;
    bool AtLeaf = false;
    // The bytes at the string's start equal to its first (1 to n): the chain
    // nodes of the first byte down to this depth are on the path.
    std::uint32_t Run = 0;
    std::uint32_t Candidate = 0;  // ring index of a string in the subtree reached
  };

  // A walk for a position ahead that only asks the caches for what the real
  // walk will read, one step a position: the record of Node (Stage 1) or
  // the table slot of Node's child for Byte (Stage 2). It is dropped when it
  // has nothing left to ask for or its position comes.
  struct AheadWalk {
    std::uint32_t Node = 0;
    std::uint32_t Byte = 0;
    std::uint32_t Stage = 0;
    std::uint32_t String = 0;    // ring index of its position's string
    std::uint32_t Position = 0;  // its position in the stream
  };
  // Positions walked ahead. 2026-12-26, ZOQ32_THREADS=1 a against xz -6 -T1
  // (interleaved rounds, medians of 3, 15 cores, load 6): 16 against none,
  // text.txt 0.93x -> 1.57x, libpython 0.67x -> 0.97x, compressed.tar
  // 0.59x -> 1.00x; 4 and 8 gained less, 32 and 64 no more on text and less
  // on magic.mgc, whose walks ahead step through the chain nodes.
  static constexpr std::uint32_t kAhead = 16;
  // Enter's edge for a walk ahead is asked for this many positions before
  // the walk starts. 2026-12-26, against xz -6 -T1 (15 cores, load 11-17,
  // medians of 5): compressed.tar 0.83x -> 1.13x, libpython 1.07x -> 1.09x.
  static constexpr std::uint32_t kEnterAhead = 4;

  // Depths 1 to n - 1 that hold a chain node of one byte value, a bit each.
  struct DepthSet {
    std::array<std::uint64_t, 4> Words{};
    void Set(std::uint32_t depth) { Words[depth >> 6] |= std::uint64_t{1} << (depth & 63); }
    bool Has(std::uint32_t depth) const { return (Words[depth >> 6] >> (depth & 63)) & 1; }
    void Clear(std::uint32_t depth) { Words[depth >> 6] &= ~(std::uint64_t{1} << (depth & 63)); }
    // The largest depth of the set that is at most `limit`; 0 when none.
    std::uint32_t DeepestUpTo(std::uint32_t limit) const {
      std::int32_t w = static_cast<std::int32_t>(limit >> 6);
      std::uint64_t word = Words[w] & (~std::uint64_t{0} >> (63 - (limit & 63)));
      while (word == 0) {
        if (--w < 0) return 0;
        word = Words[w];
      }
      return static_cast<std::uint32_t>(w) * 64 + 63 - static_cast<std::uint32_t>(std::countl_zero(word));
    }
    // The smallest depth of the set that is at least `from`; 0 when none.
    std::uint32_t ShallowestFrom(std::uint32_t from) const {
      std::uint32_t w = from >> 6;
      std::uint64_t word = Words[w] & (~std::uint64_t{0} << (from & 63));
      while (word == 0) {
        if (++w == Words.size()) return 0;
        word = Words[w];
      }
      return w * 64 + static_cast<std::uint32_t>(std::countr_zero(word));
    }
  };
  // The most recent position whose string begins with a byte value, and its
  // run: the Last of that value's chain nodes down to that depth.
  struct LatestRun {
    std::uint32_t Position = 0;  // ring index
    std::uint32_t Run = 0;       // 0: no chain node takes its Last from here
  };

  static std::uint32_t EnterKey(const std::uint8_t* string) { return std::uint32_t{string[0]} << 8 | string[1]; }
  static std::uint32_t EntryOf(std::uint32_t child, std::uint32_t byte) { return child | (byte << kByteShift); }
  static std::uint32_t ChildOf(std::uint32_t entry) { return entry & kChildMask; }
  // The byte of an inline edge (never that of kEmpty).
  static std::uint32_t ByteOf(std::uint32_t entry) { return entry >> kByteShift; }
  // The byte of a table entry that is not kEmpty, and its edge.
  static std::uint32_t SlotByte(std::uint32_t entry) { return (entry >> kByteShift) & 0xFF; }
  static std::uint32_t SlotEdge(std::uint32_t entry) { return entry & ~kHintMask; }
  // An edge as a table entry `displacement` slots from its home.
  static std::uint32_t WithHint(std::uint32_t edge, std::uint32_t displacement) {
    return edge | std::min(displacement, kHintFar) << kHintShift;
  }

  // The table has 2^bits slots; a key's home is the top bits of its
  // Fibonacci hash.
  static std::uint32_t HomeSlotIn(std::uint32_t bits, std::uint32_t node, std::uint32_t byte) {
    return ((node << 8 | byte) * 0x9E3779B1u) >> (32 - bits);
  }
  std::uint32_t HomeSlot(std::uint32_t node, std::uint32_t byte) const { return HomeSlotIn(TableBits, node, byte); }
  std::uint32_t NextSlot(std::uint32_t slot) const { return (slot + 1) & (TableSize - 1); }
  // Slots from `from` on to `to`, around the table's end.
  std::uint32_t SlotsBetween(std::uint32_t from, std::uint32_t to) const { return (to - from) & (TableSize - 1); }
  std::uint32_t ParentOf(std::uint32_t child) const {
    return (child & kLeaf) ? LeafParent[child & kIndexMask] : Nodes[child].Parent;
  }
  void SetParent(std::uint32_t child, std::uint32_t parent) {
    if (child & kLeaf)
      LeafParent[child & kIndexMask] = parent;
    else
      Nodes[child].Parent = parent;
  }
  // The slot holding the child of `node` for `byte`, or the empty slot where
  // it would go.
  std::uint32_t FindSlot(std::uint32_t node, std::uint32_t byte);
  void EraseSlot(std::uint32_t slot);
  // Enters `edge` as the child of `node` for `byte` (not in the table yet).
  void PutInTable(std::uint32_t node, std::uint32_t byte, std::uint32_t edge);
  void GrowTable();
  static bool InTable(const Node& record) { return record.Spilled; }
  // Whether some children are in the table, from the count (what Spilled
  // keeps).
  static bool SpillsOver(const Node& record) {
    return record.Children > (record.Inline[0] != kEmpty) + (record.Inline[1] != kEmpty);
  }
  EdgePlace FindEdge(std::uint32_t node, std::uint32_t byte);
  void SetEdge(std::uint32_t node, const EdgePlace& place, std::uint32_t child) {
    const std::uint32_t edge = EntryOf(child, ByteOf(place.Edge));
    if (place.InlineSlot >= 0)
      Nodes[node].Inline[place.InlineSlot] = edge;
    else
      Table[place.TableSlot] = (Table[place.TableSlot] & kHintMask) | edge;
  }
  void AddChild(std::uint32_t node, std::uint32_t byte, std::uint32_t child);
  [[gnu::noinline]] void AddToTable(std::uint32_t node, std::uint32_t byte, std::uint32_t edge);
  void RemoveEdge(std::uint32_t node, const EdgePlace& place);

  std::uint32_t TakeNode();
  // A free node has no children, so that a stale LeafParent naming it finds
  // no leaf.
  void FreeNode(std::uint32_t node) {
    Nodes[node] = Node{0, 0, FreeHead, 0, 0, {kEmpty, kEmpty}};
    FreeHead = node;
  }
  // Last and Depth fill the record's first u32 (whatever order the compiler
  // gives the two fields): rewritten whole, the record is not read first,
  // and a path node that came from the chain list costs no load.
  void SetLastAndDepth(std::uint32_t node, std::uint32_t last, std::uint32_t depth) {
    Node fresh;
    fresh.Last = last;
    fresh.Depth = depth;
    std::uint32_t word;
    std::memcpy(&word, &fresh, sizeof word);
    std::memcpy(&Nodes[node], &word, sizeof word);
  }
  std::uint32_t RingAhead(std::uint32_t ringIndex, std::uint32_t ahead) const {
    return ringIndex + ahead < Window.RingSize ? ringIndex + ahead : ringIndex + ahead - Window.RingSize;
  }
  std::uint32_t DistanceTo(std::uint32_t ringIndex) const {
    const std::uint32_t cursor = Window.Cursor;
    return ringIndex < cursor ? cursor - ringIndex - 1 : cursor + Window.RingSize - ringIndex - 1;
  }

  // Last of the chain node of `first` at `depth`.
  std::uint32_t ChainLast(std::uint32_t first, std::uint32_t depth, std::uint32_t node) const {
    const LatestRun& latest = ChainLatest[first];
    return depth <= latest.Run ? latest.Position : Nodes[node].Last;
  }
  std::uint32_t ChainNode(std::uint32_t first, std::uint32_t depth) const {
    return Chain[first * kChainStride + depth];
  }
  void WalkAhead();
  // What the walks ahead read, held in locals for their loop.
  struct AheadView {
    const Node* Nodes;
    const std::uint32_t* Table;
    std::uint32_t TableBits;
    const std::uint8_t* Ring;
    const std::uint32_t* LeafParent;
  };
  // One step of a walk ahead; false when it has nothing left to ask for.
  static bool StepAhead(AheadWalk& ahead, const AheadView& view);
  void WalkDown(const std::uint8_t* string, Walk& walk);
  std::uint32_t NodesAbove(const Walk& walk, std::uint32_t depth) const;
  std::uint32_t MostRecentSharing(const std::uint8_t* string, const Walk& walk, std::uint32_t length,
                                  std::uint32_t above) const;
  void Insert(const Walk& walk, std::uint32_t common, std::uint32_t above, std::uint32_t cursor);
  void TakeOverChainLast(std::uint32_t first, std::uint32_t run, std::uint32_t cursor);
  void WriteChainLast(std::uint32_t first, std::uint32_t from, const LatestRun& latest);
  std::uint32_t RunAt(const std::uint8_t* string, std::uint32_t previousRun) const;
  void Remove(std::uint32_t ringIndex);
  void MergeIntoParent(std::uint32_t node, std::uint32_t first);
  bool MatchIsReal(std::uint32_t length, std::uint32_t distance) const;

  const SlidingWindow& Window;
  const std::uint32_t StringLength;   // n
  const std::uint32_t FirstPosition;  // the stream position the finder began at
  std::uint32_t TableBits = 0;
  std::uint32_t TableSize = 0;  // 2^TableBits
  ScratchShelf* const Shelf;
  ScratchArray<Node> Nodes;
  ScratchArray<std::uint32_t> Table;
  std::uint32_t TableUsed = 0;
  // The node holding each position's leaf, by ring index; written when the
  // position is inserted, exact while the leaf is in the trie.
  ScratchArray<std::uint32_t> LeafParent;
  // Chain[z * kChainStride + d]: the node at depth d (1 to n - 1) whose
  // strings begin with d bytes z, or kNoNode.
  static constexpr std::uint32_t kChainStride = 256;
  static constexpr std::uint32_t kNoNode = 0xFFFFFFFF;
  ScratchArray<std::uint32_t> Chain;
  std::array<DepthSet, 256> ChainDepths{};
  // Enter[first byte << 8 | second byte]: see the file comment; kEmpty when
  // no string begins with the two bytes.
  ScratchArray<std::uint32_t> Enter;
  std::array<LatestRun, 256> ChainLatest{};
  std::uint32_t FreeHead = kRoot;  // kRoot: none (the root is never freed)
  std::uint32_t NextUnused = kRoot + 1;
  Walk Current;
  std::uint32_t PreviousRun = 0;          // Walk::Run of the position before; 0 at the first
  std::array<AheadWalk, kAhead> Ahead{};  // the walks under way, Aheads of them
  std::uint32_t Aheads = 0;
  std::uint32_t AheadRun = 0;  // the run of the position the last walk ahead began for
};
