/*
 * Computes stat records and timespecs purely from its arguments; a directory returns early, before
 * any item field is read.
 */
#include "mount/NodeAttributes.h"

namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000;
// What cp and cat take as their read size: the most one FUSE read carries.
constexpr blksize_t kBlockSize = 131072;

}  // namespace

timespec ItemTime(std::int64_t unixSeconds, std::uint64_t fileTime, const timespec& none) {
  if (fileTime == 0) return none;
  timespec time{};
  time.tv_sec = static_cast<time_t>(unixSeconds);
  // The remainder is the part of a second: 2345678 ticks give 234567800 ns.
  time.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100;
  return time;
}

struct stat NodeAttributes(const MountTree& tree, std::uint32_t id, const ItemFacts& item, const MountOwner& owner) {
  const MountNode& node = tree.Node(id);
  struct stat st {};
  st.st_ino = InodeOf(id);
  st.st_uid = owner.Uid;
  st.st_gid = owner.Gid;
  st.st_blksize = kBlockSize;
  if (node.Directory) {
    st.st_mode = S_IFDIR | 0755;
    // Its name and its own '.' make 2; the '..' of each subdirectory adds one.
    st.st_nlink = 2 + node.Subdirectories;
    st.st_mtim = st.st_atim = st.st_ctim = owner.ArchiveTime;
    return st;
  }
  st.st_mode = S_IFREG | (item.ReadOnly ? 0444 : 0644);
  st.st_nlink = 1;
  st.st_size = item.Size;
  // Counted in units of 512 bytes, rounded up: 513 packed bytes give 2.
  st.st_blocks = (static_cast<blkcnt_t>(item.PackedSize) + 511) / 512;
  st.st_mtim = st.st_ctim = item.Modified;
  st.st_atim = item.Accessed;
  return st;
}
