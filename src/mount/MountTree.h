// The directory tree the mount shows: a node for every shown item and for
// every directory its path names (made up where no item stands for it),
// looked up by parent and name in one hash set, so that finding any entry
// costs the same whatever the archive's size. Items come in archive order;
// where two have one path the later one is shown, as extraction would
// leave it. A name that would need a file to be a directory, or a directory
// to be a file, is not shown (extraction could not write it either).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct MountNode {
  std::uint32_t Parent = 0;
  std::string Name;  // "" for the root
  bool Directory = false;
  std::uint32_t Item = 0;               // a file's index in the archive
  std::vector<std::uint32_t> Children;  // a directory's, sorted by name once the tree is complete
  std::uint32_t Subdirectories = 0;     // a directory's children that are directories
};

class MountTree {
 public:
  static constexpr std::uint32_t kRoot = 0;

  MountTree();
  MountTree(const MountTree&) = delete;
  MountTree& operator=(const MountTree&) = delete;

  enum class Added { Shown, Replaced, Hidden };
  // Item `index`, stored as `storedName`.
  Added Add(std::uint32_t index, std::string_view storedName);
  // Sorts every directory's entries; call once after the last Add.
  void Finish();

  std::optional<std::uint32_t> Lookup(std::uint32_t directory, std::string_view name) const;
  const MountNode& Node(std::uint32_t id) const { return Nodes[id]; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(Nodes.size()); }

 private:
  // The set holds node ids; a probe is a parent and a name, so lookups take
  // no copy of the name.
  struct Probe {
    std::uint32_t Parent;
    std::string_view Name;
  };
  struct KeyHash {
    using is_transparent = void;
    const std::vector<MountNode>* Nodes;
    std::size_t operator()(const Probe& probe) const;
    std::size_t operator()(std::uint32_t id) const { return (*this)(Probe{(*Nodes)[id].Parent, (*Nodes)[id].Name}); }
  };
  struct KeyEqual {
    using is_transparent = void;
    const std::vector<MountNode>* Nodes;
    Probe Of(std::uint32_t id) const { return Probe{(*Nodes)[id].Parent, (*Nodes)[id].Name}; }
    static bool Same(const Probe& a, const Probe& b) { return a.Parent == b.Parent && a.Name == b.Name; }
    bool operator()(std::uint32_t a, std::uint32_t b) const { return Same(Of(a), Of(b)); }
    bool operator()(const Probe& a, std::uint32_t b) const { return Same(a, Of(b)); }
    bool operator()(std::uint32_t a, const Probe& b) const { return Same(Of(a), b); }
  };

  std::uint32_t NewNode(std::uint32_t parent, std::string_view name, bool directory, std::uint32_t item);

  std::vector<MountNode> Nodes;
  std::unordered_set<std::uint32_t, KeyHash, KeyEqual> Index;
};
