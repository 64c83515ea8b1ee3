/*
 * Opens the archive file, gathers what its items show, and then gives out readers and the state
 * that reads share. libzoq reaches the file through ReadFn and SeekFn, which work on the
 * descriptor, Length and Cursor, so Open sets up the file before it calls libzoq. Items and Caches
 * are indexed by an item's place in the archive, the tree by node id; Attributes gets from a node
 * to its item's facts.
 */
#include "mount/MountedArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/ExitCodes.h"

namespace {

// The exit code and words of a libzoq status that fails the open.
MountFailure OpenFailure(const std::string& path, int status) {
  switch (status) {
    case ZOQ_ENOTARCHIVE:
      return {kExitNotAnArchive, path + ": not a .ZOQ archive"};
    case ZOQ_EBADHEADER:
      return {kExitDamagedArchive, path + ": Bad archive file header"};
    case ZOQ_ENOMEM:
      return {kExitError, path + ": out of memory"};
    default:
      return {kExitArchiveNotFound, path + ": " + zoq_strerror(status)};
  }
}

}  // namespace

MountedArchive::MountedArchive(const MountLimits& limits) : Bounds(limits), Cache(limits.CacheBytes, limits.Decoders) {}

MountedArchive::~MountedArchive() {
  // The cached readers go before the archive they were opened on, and the descriptor goes last
  // because libzoq reads through it.
  Caches.clear();
  zoq_close(Archive);
  if (Fd >= 0) close(Fd);
}

int64_t MountedArchive::ReadFn(void* user, void* buffer, size_t size) {
  auto* self = static_cast<MountedArchive*>(user);
  ssize_t n;
  // A read interrupted by a signal is tried again. At the end of the file pread gives 0, which is
  // returned with Cursor unmoved.
  do {
    n = pread(self->Fd, buffer, size, static_cast<off_t>(self->Cursor));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  self->Cursor += static_cast<std::uint64_t>(n);
  return n;
}

int64_t MountedArchive::SeekFn(void* user, int64_t offset, int whence) {
  auto* self = static_cast<MountedArchive*>(user);
  // 2 counts from the end of the file, other values from its start: with a Length of 1000, offset
  // -22 and whence 2 lead to 978.
  const int64_t base = whence == 2 ? static_cast<int64_t>(self->Length) : 0;
  if (base + offset < 0) return -1;
  self->Cursor = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

std::unique_ptr<MountedArchive> MountedArchive::Open(const std::string& path, const std::string& password,
                                                     const MountLimits& limits, MountFailure& failure) {
  // The constructor is private, so make_unique cannot be used. From here on a failed return runs
  // the destructor, which closes what was opened.
  std::unique_ptr<MountedArchive> mounted(new MountedArchive(limits));
  mounted->Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (mounted->Fd < 0 || fstat(mounted->Fd, &st) != 0) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    failure = {kExitArchiveNotFound, path + ": " + std::strerror(error)};
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    failure = {kExitNotAnArchive, path + ": not a .ZOQ archive"};
    return nullptr;
  }
  mounted->Length = static_cast<std::uint64_t>(st.st_size);
  mounted->Who = MountOwner{getuid(), getgid(), st.st_mtim};
  const int status = zoq_open_callbacks(&ReadFn, &SeekFn, mounted.get(), &mounted->Archive);
  if (status != ZOQ_OK) {
    failure = OpenFailure(path, status);
    return nullptr;
  }
  mounted->Password = password;
  const std::size_t count = zoq_count(mounted->Archive);
  mounted->Items.resize(count);
  mounted->Caches.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    zoq_item item;
    // An item that cannot be read gets no node, but its slot stays, so that the indexes after it
    // still match the archive's.
    if (zoq_item_at(mounted->Archive, i, &item) != ZOQ_OK) continue;
    ItemFacts& facts = mounted->Items[i];
    facts.Size = item.original_size;
    facts.PackedSize = item.packed_size;
    facts.ReadOnly = (item.attributes & 0x01) != 0;
    facts.Garbled = item.garbled != 0;
    facts.Modified = ItemTime(item.last_write_time, item.last_write_filetime, st.st_mtim);
    facts.Accessed = ItemTime(item.last_access_time, item.last_access_filetime, facts.Modified);
    mounted->Names.Add(static_cast<std::uint32_t>(i), std::string_view(item.name, item.name_length));
  }
  mounted->Names.Finish();
  return mounted;
}

struct stat MountedArchive::Attributes(std::uint32_t node) const {
  const MountNode& n = Names.Node(node);
  static const ItemFacts kNone{};
  // A directory's Item is 0, which would otherwise pick the facts of the archive's first item.
  return NodeAttributes(Names, node, n.Directory ? kNone : Items[n.Item], Who);
}

// The lock is not used inside; asking for it makes the caller hold it, so that two threads cannot
// both create the entry.
ItemCache& MountedArchive::CacheOf(CacheBudget::Lock&, std::uint32_t item) {
  if (!Caches[item]) Caches[item] = std::make_unique<ItemCache>();
  return *Caches[item];
}

int MountedArchive::OpenReader(std::uint32_t item, zoq_reader** reader) {
  // An item that is not garbled is opened without the password even when one was given.
  const char* password = Items[item].Garbled && !Password.empty() ? Password.c_str() : nullptr;
  return zoq_reader_open(Archive, item, password, reader);
}
