// A bitwise PATRICIA trie over the strings at the last W positions of the
// window. For every position it yields the longest earlier match (capped at
// the window's match limit) at the smallest distance, and inserts the
// position.
//
// Nodes live in a pool of W + 252 ten-byte records, allocated once:
//   bytes 0-1  header (host byte order; the pool never leaves memory):
//              bits 0-12  skip count: bits between the parent's branch bit
//                         and this node's branch bit (root: bits before it)
//              bit 13     direction: the child the most recent string took
//              bit 14     child 0 is a node (else a leaf: a ring index)
//              bit 15     child 1 is a node
//   bytes 2-5  child 0
//   bytes 6-9  child 1
// Free nodes are chained through child 0; the trie is empty exactly when the
// free list starts with the root (node 0).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "lz/SlidingWindow.h"

class PatriciaMatchFinder {
 public:
  static constexpr std::uint32_t kNodeBytes = 10;
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint16_t kSkipMask = 0x1FFF;
  static constexpr std::uint16_t kDirection = 0x2000;
  static constexpr std::uint16_t kChild0IsNode = 0x4000;
  static constexpr std::uint16_t kChild1IsNode = 0x8000;
  static constexpr std::uint32_t kExtraNodes = 252;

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
  std::uint16_t Header(std::uint32_t node) const {
    std::uint16_t value;
    std::memcpy(&value, &Pool[node * kNodeBytes], 2);
    return value;
  }
  void SetHeader(std::uint32_t node, std::uint32_t value) {
    const std::uint16_t header = static_cast<std::uint16_t>(value);
    std::memcpy(&Pool[node * kNodeBytes], &header, 2);
  }
  std::uint32_t Child(std::uint32_t node, std::uint32_t side) const {
    std::uint32_t value;
    std::memcpy(&value, &Pool[node * kNodeBytes + 2 + 4 * side], 4);
    return value;
  }
  void SetChild(std::uint32_t node, std::uint32_t side, std::uint32_t value) {
    std::memcpy(&Pool[node * kNodeBytes + 2 + 4 * side], &value, 4);
  }
  static std::uint16_t NodeFlag(std::uint32_t side) { return side ? kChild1IsNode : kChild0IsNode; }

  std::uint32_t TakeNode() {
    const std::uint32_t node = FreeHead;
    FreeHead = Child(node, 0);
    return node;
  }
  void FreeNode(std::uint32_t node) {
    SetChild(node, 0, FreeHead);
    FreeHead = node;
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

  const SlidingWindow& Window;
  std::unique_ptr<std::uint8_t[]> Pool;
  std::uint32_t FreeHead = kRoot;
  bool WindowFull = false;
  bool InsertRun = false;
  std::uint32_t RunNode = 0;   // with RunChild: the leaf slot of the latest
  std::uint32_t RunChild = 0;  // position of a run while InsertRun is set
  bool RemoveRun = false;
};
