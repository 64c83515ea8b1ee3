/*
 * Answers the kernel's requests for a read-only file system through libfuse's low-level interface.
 * Each handler fetches the archive from the request, and those that look up an inode check its
 * number before touching the tree; every path sends exactly one reply. Open allocates an OpenItem
 * and stores its address in fi->fh, Read casts it back, and Release deletes it, so those two
 * depend on a successful Open. Attributes and names go out with a day's lifetime, which holds only
 * while the tree stays unchanged.
 */
#include "mount/FuseOperations.h"

#include <fcntl.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "mount/MountedArchive.h"
#include "mount/MountedName.h"
#include "mount/OpenItem.h"

namespace {

// Nothing in the mount ever changes.
constexpr double kKeepSeconds = 86400.0;

// The session's user data must be a MountedArchive pointer; the cast cannot check it.
MountedArchive& ArchiveOf(fuse_req_t req) { return *static_cast<MountedArchive*>(fuse_req_userdata(req)); }

// The node of an inode number the kernel sent, or false.
bool NodeOfInode(const MountedArchive& archive, fuse_ino_t inode, std::uint32_t& node) {
  // Valid inodes run from 1 to Size(): with 10 nodes, 1 to 10 pass, while 0 and 11 are refused
  // before they can index the tree.
  if (inode == 0 || inode > archive.Tree().Size()) return false;
  node = NodeOf(inode);
  return true;
}

fuse_entry_param EntryOf(const MountedArchive& archive, std::uint32_t node) {
  fuse_entry_param entry{};
  entry.ino = InodeOf(node);
  entry.generation = 1;
  entry.attr = archive.Attributes(node);
  entry.attr_timeout = kKeepSeconds;
  entry.entry_timeout = kKeepSeconds;
  return entry;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  const MountedArchive& archive = ArchiveOf(req);
  std::uint32_t directory = 0;
  if (!NodeOfInode(archive, parent, directory) || !archive.Tree().Node(directory).Directory) {
    fuse_reply_err(req, ENOTDIR);
    return;
  }
  const std::optional<std::uint32_t> found = archive.Tree().Lookup(directory, name);
  if (!found) {
    // A missing name is kept as missing, as long as any other answer.
    fuse_entry_param none{};
    // A successful reply with inode 0 tells the kernel that the name does not exist and lets it
    // remember that for the timeout; an ENOENT error would not be remembered.
    none.entry_timeout = kKeepSeconds;
    fuse_reply_entry(req, &none);
    return;
  }
  const fuse_entry_param entry = EntryOf(archive, *found);
  fuse_reply_entry(req, &entry);
}

void GetAttributes(fuse_req_t req, fuse_ino_t inode, fuse_file_info*) {
  const MountedArchive& archive = ArchiveOf(req);
  std::uint32_t node = 0;
  if (!NodeOfInode(archive, inode, node)) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const struct stat st = archive.Attributes(node);
  fuse_reply_attr(req, &st, kKeepSeconds);
}

// Entries from `offset` on: 0 is ".", 1 "..", 2 + k the k-th child.
void ListDirectory(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset, bool plus) {
  const MountedArchive& archive = ArchiveOf(req);
  std::uint32_t node = 0;
  if (!NodeOfInode(archive, inode, node)) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const MountNode& directory = archive.Tree().Node(node);
  if (!directory.Directory) {
    fuse_reply_err(req, ENOTDIR);
    return;
  }
  std::vector<char> buffer(size);
  std::size_t used = 0;
  const std::size_t count = directory.Children.size() + 2;
  for (auto i = static_cast<std::size_t>(offset < 0 ? 0 : offset); i < count; ++i) {
    const std::uint32_t entryNode = i == 0 ? node : i == 1 ? directory.Parent : directory.Children[i - 2];
    const char* name = i == 0 ? "." : i == 1 ? ".." : archive.Tree().Node(entryNode).Name.c_str();
    // The offset stored with an entry is where a later call resumes. Child 0 has i = 2 and carries
    // 3, so a call at offset 3 starts with Children[1].
    const auto next = static_cast<off_t>(i + 1);
    std::size_t need = 0;
    if (plus) {
      const fuse_entry_param entry = EntryOf(archive, entryNode);
      need = fuse_add_direntry_plus(req, buffer.data() + used, size - used, name, &entry, next);
    } else {
      const struct stat st = archive.Attributes(entryNode);
      need = fuse_add_direntry(req, buffer.data() + used, size - used, name, &st, next);
    }
    // The fuse_add_direntry calls return the size an entry needs even when it does not fit, and
    // then write nothing. Stopping without adding to `used` leaves that entry for the next call.
    if (need > size - used) break;
    used += need;
  }
  // An offset at or past `count` skips the loop, and the empty reply marks the end of the
  // directory.
  fuse_reply_buf(req, buffer.data(), used);
}

void ReadDirectory(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
  ListDirectory(req, inode, size, offset, false);
}

void ReadDirectoryPlus(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
  ListDirectory(req, inode, size, offset, true);
}

void Open(fuse_req_t req, fuse_ino_t inode, fuse_file_info* fi) {
  MountedArchive& archive = ArchiveOf(req);
  std::uint32_t node = 0;
  if (!NodeOfInode(archive, inode, node)) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const MountNode& file = archive.Tree().Node(node);
  if (file.Directory) {
    fuse_reply_err(req, EISDIR);
    return;
  }
  // O_TRUNC is tested separately because it can come together with O_RDONLY and would still change
  // the file.
  if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC) != 0) {
    fuse_reply_err(req, EROFS);
    return;
  }
  if (!archive.MayRead(file.Item)) {
    fuse_reply_err(req, EACCES);
    return;
  }
  auto* open = new (std::nothrow) OpenItem(archive, file.Item);
  if (open == nullptr) {
    fuse_reply_err(req, ENOMEM);
    return;
  }
  fi->fh = reinterpret_cast<std::uintptr_t>(open);
  // The bytes never change: pages read once serve later opens too.
  fi->keep_cache = 1;
  // When the reply fails, the kernel has not taken the open and will send no release for it, so
  // the item must be deleted here.
  if (fuse_reply_open(req, fi) != 0) delete open;
}

void Read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  auto* open = reinterpret_cast<OpenItem*>(static_cast<std::uintptr_t>(fi->fh));
  // One buffer per thread, reused between reads; the reply is written out before fuse_reply_buf
  // returns. It only grows, so the span below is cut to the size asked for.
  thread_local std::vector<std::uint8_t> buffer;
  if (buffer.size() < size) buffer.resize(size);
  const long got = open->Read(static_cast<std::uint64_t>(offset), std::span(buffer.data(), size));
  if (got < 0) {
    // OpenItem::Read reports failure as a negated errno: -5 is sent as error 5. A result of 0 is
    // no error and goes out as an empty reply, which means end of file.
    fuse_reply_err(req, static_cast<int>(-got));
    return;
  }
  fuse_reply_buf(req, reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got));
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  delete reinterpret_cast<OpenItem*>(static_cast<std::uintptr_t>(fi->fh));
  fuse_reply_err(req, 0);
}

void FileSystemStatistics(fuse_req_t req, fuse_ino_t) {
  const MountedArchive& archive = ArchiveOf(req);
  struct statvfs st {};
  st.f_bsize = 4096;
  st.f_frsize = 4096;
  // Counted in units of f_frsize and rounded up: 4096 bytes make 1 block, 4097 make 2.
  st.f_blocks = (archive.ArchiveBytes() + 4095) / 4096;
  st.f_files = archive.Tree().Size();
  st.f_namemax = kMaxComponentBytes;
  st.f_flag = ST_RDONLY;
  fuse_reply_statfs(req, &st);
}

// Handlers not set here stay null from the empty braces, and libfuse answers those requests
// itself.
const fuse_lowlevel_ops kOperations = [] {
  fuse_lowlevel_ops ops{};
  ops.lookup = Lookup;
  ops.getattr = GetAttributes;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.readdir = ReadDirectory;
  ops.readdirplus = ReadDirectoryPlus;
  ops.statfs = FileSystemStatistics;
  return ops;
}();

}  // namespace

const fuse_lowlevel_ops& MountOperations() { return kOperations; }
