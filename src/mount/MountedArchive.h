// One mounted archive: the file, opened once and held by its descriptor (a
// later rename over its name, as "a" and "d" do, changes nothing here; no
// lock is taken, so those runs are not held up), libzoq's handle on it, the
// tree of its shown items, what each entry shows, and the state the reads
// of each item share, within the mount's bounds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/zoq.h"
#include "mount/CacheBudget.h"
#include "mount/ItemCache.h"
#include "mount/MountLimits.h"
#include "mount/MountTree.h"
#include "mount/NodeAttributes.h"

// Why an archive could not be mounted: the message and the exit code.
struct MountFailure {
  int ExitCode = 0;
  std::string Message;
};

class MountedArchive {
 public:
  // The archive at `path`; `password` ("" for none) un-garbles the items
  // marked garbled, and only those. Null on failure, with `failure` set.
  static std::unique_ptr<MountedArchive> Open(const std::string& path, const std::string& password,
                                              const MountLimits& limits, MountFailure& failure);
  ~MountedArchive();
  MountedArchive(const MountedArchive&) = delete;
  MountedArchive& operator=(const MountedArchive&) = delete;

  const MountTree& Tree() const { return Names; }
  const ItemFacts& Facts(std::uint32_t item) const { return Items[item]; }
  struct stat Attributes(std::uint32_t node) const;
  const MountOwner& Owner() const { return Who; }
  std::uint64_t ArchiveBytes() const { return Length; }
  std::uint32_t ItemCount() const { return static_cast<std::uint32_t>(Items.size()); }

  const MountLimits& Limits() const { return Bounds; }
  CacheBudget& Budget() { return Cache; }
  // The state that the reads of item `item` share; made at its first use.
  // The budget's lock must be held.
  ItemCache& CacheOf(CacheBudget::Lock& lock, std::uint32_t item);

  // A reader of item `item` at its first byte: a libzoq status.
  int OpenReader(std::uint32_t item, zoq_reader** reader);
  // A garbled item without a password is not for this user to read.
  bool MayRead(std::uint32_t item) const { return !Items[item].Garbled || !Password.empty(); }

 private:
  explicit MountedArchive(const MountLimits& limits);
  // zoq_open_callbacks' functions over the held descriptor.
  static int64_t ReadFn(void* user, void* buffer, size_t size);
  static int64_t SeekFn(void* user, int64_t offset, int whence);

  int Fd = -1;
  std::uint64_t Length = 0;
  std::uint64_t Cursor = 0;  // the callbacks' position (libzoq calls them one at a time)
  zoq_archive* Archive = nullptr;
  std::string Password;
  std::vector<ItemFacts> Items;
  MountTree Names;
  MountOwner Who;
  MountLimits Bounds;
  CacheBudget Cache;
  std::vector<std::unique_ptr<ItemCache>> Caches;
};
