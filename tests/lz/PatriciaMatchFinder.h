// A bitwise PATRICIA trie over the strings at the last W positions of the
// window. For every position it yields the longest earlier match (capped at
// the window's match limit) at the smallest distance, and inserts the
// position.
//
// Test-only: the product finds its matches with BytePatriciaMatchFinder.
// This trie was built independently of it (bits, not bytes; direction bits,
// not Last; back-reference slots, not parent links) and is fast enough to
// check it position by position at the 1 MB window over inputs of megabytes,
// where the exhaustive reference would take hours; bench_lzfinder also runs
// it as the peer of the byte trie.
//
// Nodes live in a pool of W + 252 eight-byte records, allocated once, one
// u64 each (host order; the pool never leaves memory):
//   bits  0-12  branch bit: index of the bit the node tests, counted from
//               the first bit of the string. The skip count (bits between
//               the parent's branch bit and this one) is the difference to
//               the parent's; keeping the index instead spares the walks an
//               addition per node and a removal the update of the node that
//               moves up.
//   bit  13     direction: the child the most recent string took
//   bit  14     child 0 is a node (else a leaf: a ring index)
//   bit  15     child 1 is a node
//   bits 16-36  child 0 (21 bits: ring indexes and node numbers stay below
//               W + 65536 + 256 < 2^21 for every dictionary size)
//   bits 37-57  child 1
// Free nodes are chained through child 0; the trie is empty exactly when the
// free list starts with the root (node 0).
//
// Beside the trie, two back-reference tables let a removal go straight to
// the leaf instead of walking down from the root: the slot (node x 2 + side)
// that holds each position's leaf, by ring index, and the slot that holds
// each node. They are exact while every string in the trie obeys the
// branch rule; near the end of the input, where a match may cover a whole
// subtree that is then dropped, removals walk from the root again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "lz/ScratchArray.h"
#include "lz/SlidingWindow.h"

class PatriciaMatchFinder {
 public:
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint32_t kBranchMask = 0x1FFF;
  static constexpr std::uint32_t kDirection = 0x2000;
  static constexpr std::uint32_t kChild0IsNode = 0x4000;
  static constexpr std::uint32_t kChild1IsNode = 0x8000;
  static constexpr std::uint32_t kExtraNodes = 252;
  static constexpr std::uint32_t kChildBits = 21;

  explicit PatriciaMatchFinder(const SlidingWindow& window);

  PatriciaMatchFinder(const PatriciaMatchFinder&) = delete;
  PatriciaMatchFinder& operator=(const PatriciaMatchFinder&) = delete;

  // Length of the longest match at the window's position (0 or 1: none),
  // with the distance value of its most recent occurrence; inserts the
  // position. Called exactly once per position, in order.
  std::uint32_t GetMatch(std::uint32_t& distance);
  // Removes the position that leaves the window before the next position.
  void Advance();

  bool IsEmpty() const { return FreeHead == kRoot; }
  // Nodes visited and bytes compared so far: a measure of the work done.
  std::uint64_t Work = 0;

 private:
  using Node = std::uint64_t;
  static constexpr std::uint64_t kChildMask = (std::uint64_t{1} << kChildBits) - 1;
  static constexpr std::uint32_t kHeaderBits = 16;
  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;
  // Branch bits lie below 8 x 252 and each node on a path takes at least one.
  static constexpr std::uint32_t kMaxDepth = 2048;
  // Positions after the cursor whose search paths are walked beside its own
  // (at most SlidingWindow::kMirrorBytes - 252).
  static constexpr std::uint32_t kLookaheadWalks = 1;
  // Removals ahead whose leaf Advance asks the caches for.
  static constexpr std::uint32_t kRemovePrefetch = 8;

  static std::uint32_t HeaderOf(Node record) { return static_cast<std::uint32_t>(record) & 0xFFFF; }
  static std::uint32_t ChildOf(Node record, std::uint32_t side) {
    return static_cast<std::uint32_t>((record >> (kHeaderBits + kChildBits * side)) & kChildMask);
  }
  static Node WithHeader(Node record, std::uint32_t header) { return (record & ~Node{0xFFFF}) | (header & 0xFFFF); }
  static Node WithChild(Node record, std::uint32_t side, std::uint32_t value) {
    const std::uint32_t shift = kHeaderBits + kChildBits * side;
    return (record & ~(kChildMask << shift)) | (static_cast<Node>(value) << shift);
  }
  static Node MakeNode(std::uint32_t header, std::uint32_t child0, std::uint32_t child1) {
    return (header & 0xFFFF) | (static_cast<Node>(child0) << kHeaderBits) |
           (static_cast<Node>(child1) << (kHeaderBits + kChildBits));
  }
  // Shifted rather than chosen: the side is a data-dependent bit, and a branch
  // on it would be mispredicted half the time in the walks (the shift made
  // the finders about 20 % faster on text, 2026-12-22).
  static std::uint32_t NodeFlag(std::uint32_t side) { return kChild0IsNode << side; }
  static std::uint32_t SlotOf(std::uint32_t node, std::uint32_t side) { return 2 * node + side; }

  std::uint32_t Header(std::uint32_t node) const { return HeaderOf(Pool[node]); }
  std::uint32_t Child(std::uint32_t node, std::uint32_t side) const { return ChildOf(Pool[node], side); }

  std::uint32_t TakeNode() {
    const std::uint32_t node = FreeHead;
    FreeHead = Child(node, 0);
    return node;
  }
  // A free node marks its child 0 (the free-list link) as a node, so that a
  // stale leaf slot naming it never matches a position.
  void FreeNode(std::uint32_t node) {
    Pool[node] = WithChild(Pool[node], 0, FreeHead) | kChild0IsNode;
    FreeHead = node;
  }
  // Records that slot `slot` now holds `child` (a node when `isNode`).
  void NoteHolder(std::uint32_t child, bool isNode, std::uint32_t slot) {
    if (isNode)
      NodeSlot[child] = slot;
    else
      LeafSlot[child] = slot;
  }

  // The most recent position below `node`, following direction bits.
  std::uint32_t MostRecent(std::uint32_t node);
  // The most recent position in the slot `side` of `node`.
  std::uint32_t MostRecentIn(std::uint32_t node, std::uint32_t side);
  std::uint32_t DistanceTo(std::uint32_t ringIndex) const {
    const std::uint32_t cursor = Window.Cursor;
    return ringIndex < cursor ? cursor - ringIndex - 1 : cursor + Window.RingSize - ringIndex - 1;
  }
  std::uint32_t MatchInEmptyTrie(std::uint32_t maxLen, std::uint32_t& distance);
  void Remove(std::uint32_t ringIndex);

  // Where a position's bits lead from the root: the node whose slot `side`
  // is a leaf, that node's parent and its side there.
  struct LeafPath {
    std::uint32_t Node = kRoot;
    std::uint32_t Side = 0;
    std::uint32_t Parent = kRoot;
    std::uint32_t ParentSide = 0;
  };
  LeafPath WalkToLeaf(const std::uint8_t* string);

  const SlidingWindow& Window;
  ScratchArray<Node> Pool;
  // Slot holding the node, per node in the trie (not the root).
  ScratchArray<std::uint32_t> NodeSlot;
  // Slot that last held the position's leaf, per ring index; kNoSlot for a
  // position never inserted. Stale entries name a slot that no longer holds
  // the position.
  ScratchArray<std::uint32_t> LeafSlot;
  std::uint32_t FreeHead = kRoot;
  bool WindowFull = false;
  bool InsertRun = false;
  std::uint32_t RunNode = 0;   // with RunChild: the leaf slot of the latest
  std::uint32_t RunChild = 0;  // position of a run while InsertRun is set
  bool RemoveRun = false;
  std::uint32_t LookaheadSink = 0;
  // The nodes of the current search, root first.
  std::array<std::uint32_t, kMaxDepth> Path;
};
