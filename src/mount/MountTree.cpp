/*
 * Builds the tree from the stored names of the items and finds entries by parent and name. A
 * node's id is its place in Nodes; Index holds ids alone and hashes and compares them through the
 * nodes, so a node's parent and name must be set before its id goes in and stay unchanged
 * afterwards. Add takes the items one by one, then Finish puts the children in order.
 */
#include "mount/MountTree.h"

#include <algorithm>
#include <functional>

#include "mount/MountedName.h"

std::size_t MountTree::KeyHash::operator()(const Probe& probe) const {
  return std::hash<std::string_view>{}(probe.Name) ^ (std::size_t{probe.Parent} * 0x9E3779B97F4A7C15ull);
}

MountTree::MountTree() : Index(0, KeyHash{&Nodes}, KeyEqual{&Nodes}) {
  // The root is never put into Index, so no lookup returns it.
  Nodes.emplace_back();
  Nodes[kRoot].Directory = true;
}

std::uint32_t MountTree::NewNode(std::uint32_t parent, std::string_view name, bool directory, std::uint32_t item) {
  const auto id = static_cast<std::uint32_t>(Nodes.size());
  MountNode& node = Nodes.emplace_back();
  node.Parent = parent;
  node.Name = name;
  node.Directory = directory;
  node.Item = item;
  Nodes[parent].Children.push_back(id);
  if (directory) ++Nodes[parent].Subdirectories;
  Index.insert(id);
  return id;
}

MountTree::Added MountTree::Add(std::uint32_t index, std::string_view storedName) {
  const std::optional<std::vector<std::string_view>> path = MountedPath(storedName);
  if (!path) return Added::Hidden;
  // Every level must be a directory, and the last one must not.
  std::uint32_t directory = kRoot;
  for (std::size_t level = 0; level + 1 < path->size(); ++level) {
    const std::optional<std::uint32_t> found = Lookup(directory, (*path)[level]);
    // A refused name leaves no new directories behind: once one level had to be made, nothing
    // exists below it that could clash.
    if (found && !Nodes[*found].Directory) return Added::Hidden;
    directory = found ? *found : NewNode(directory, (*path)[level], true, 0);
  }
  const std::optional<std::uint32_t> found = Lookup(directory, path->back());
  if (!found) {
    NewNode(directory, path->back(), false, index);
    return Added::Shown;
  }
  if (Nodes[*found].Directory) return Added::Hidden;
  // The node keeps its id and its place among the children; only the item behind it changes.
  Nodes[*found].Item = index;
  return Added::Replaced;
}

void MountTree::Finish() {
  for (MountNode& node : Nodes) {
    std::sort(node.Children.begin(), node.Children.end(),
              [this](std::uint32_t a, std::uint32_t b) { return Nodes[a].Name < Nodes[b].Name; });
  }
}

std::optional<std::uint32_t> MountTree::Lookup(std::uint32_t directory, std::string_view name) const {
  const auto found = Index.find(Probe{directory, name});
  if (found == Index.end()) return std::nullopt;
  return *found;
}
