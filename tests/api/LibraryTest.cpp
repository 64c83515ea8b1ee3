// libzoq through its C interface only (the test links the shared library),
// against archives of the real program and the program against archives of
// the library: the same items, the same packed bytes, and the same rules for
// hostile names, links, damaged and forged items as "x" and "t"; the
// caller's own paths taken as the system spells them; no signal for a
// reader that went away; a handle called again from its own callback.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "zoq.h"

namespace fs = std::filesystem;

namespace {

// Bytes that the LZ method shrinks, with some variety.
std::string Sample(std::size_t size, unsigned seed) {
  std::string s;
  std::uint32_t x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += "line " + std::to_string(x % 97) + " of the sample text\n";
  }
  s.resize(size);
  return s;
}

// An open archive, closed at the end of the scope.
struct Archive {
  explicit Archive(const fs::path& path) { Status = zoq_open(path.c_str(), &Handle); }
  ~Archive() { zoq_close(Handle); }
  zoq_item Item(std::size_t i) const {
    zoq_item item{};
    EXPECT_EQ(zoq_item_at(Handle, i, &item), ZOQ_OK);
    return item;
  }
  int Status = -1;
  zoq_archive* Handle = nullptr;
};

int Collect(void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return 0;
}

std::string ReadItem(zoq_archive* archive, std::size_t index, const char* password = nullptr, int* status = nullptr) {
  std::string out;
  const int s = zoq_extract_callback(archive, index, Collect, &out, password);
  if (status != nullptr)
    *status = s;
  else
    EXPECT_EQ(s, ZOQ_OK) << zoq_archive_error(archive);
  return out;
}

// The packed data of an item, straight from the archive file.
std::string PackedBytes(const fs::path& path, const zoq_item& item) {
  const std::string all = ReadFileBytes(path);
  return all.substr(item.offset + 56 + item.name_length, item.packed_size);
}

void WriteArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& items,
                  const char* password = nullptr) {
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  if (password != nullptr) {
    ASSERT_EQ(zoq_writer_set_password(w, password), ZOQ_OK);
  }
  for (const auto& [name, bytes] : items)
    ASSERT_EQ(zoq_add_memory(w, name.c_str(), bytes.data(), bytes.size(), 2, 1024, 1700000000), ZOQ_OK)
        << zoq_writer_error(w);
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
}

// "f0", "out1", ...
std::string Numbered(std::string_view prefix, int n, std::string_view suffix = {}) {
  std::string name(prefix);
  name.append(std::to_string(n));
  name.append(suffix);
  return name;
}

// Every entry below `root`, relative, with '/' between directories.
std::set<std::string> TreeOf(const fs::path& root) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) found.insert(fs::relative(e.path(), root).string());
  return found;
}

// An archive of stored items under any names at all, as another program
// might have written it.
void WriteForgedArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<Item> stored;
  for (const auto& [name, text] : items) {
    const Bytes bytes(text.begin(), text.end());
    stored.push_back({name, 0, 0, bytes, bytes});
  }
  WriteFileBytes(path, BuildArchive(stored));
}

// The working directory for the scope (for the relative paths a caller gives).
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : Previous(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(Previous); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path Previous;
};

}  // namespace

// ------------------------------------------------ the program's archive, read through the library

TEST(ProgramArchive, ReadsTheSameThroughTheLibrary) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", Sample(70000, 1)}, {"empty.bin", ""}, {"sub/deep/c.txt", Sample(300, 2)}};
  for (const auto& [name, bytes] : files) {
    fs::create_directories((dir.Path() / name).parent_path());
    WriteFileBytes(dir.Path() / name, bytes);
  }
  ASSERT_EQ(RunZoq({"a", "arc", "-r", "-gpw"}, dir.Path()).ExitCode, 0);
  Archive archive(dir.Path() / "arc.ZOQ");
  ASSERT_EQ(archive.Status, ZOQ_OK);
  ASSERT_EQ(zoq_count(archive.Handle), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const zoq_item item = archive.Item(i);
    SCOPED_TRACE(item.path);
    std::size_t found = 99;
    ASSERT_EQ(zoq_find(archive.Handle, item.path, &found), ZOQ_OK);
    EXPECT_EQ(found, i);
    const auto& [name, bytes] = files[found];
    EXPECT_EQ(std::string(item.path), name);
    std::string stored = name;
    for (char& c : stored)
      if (c == '/') c = '\\';
    EXPECT_EQ(std::string(item.name), stored);
    EXPECT_EQ(item.original_size, bytes.size());
    EXPECT_EQ(item.garbled, 1);
    EXPECT_EQ(item.format_version, 3);
    EXPECT_EQ(item.host_os, 2);
    EXPECT_EQ(item.dict_kb, item.method >= 2 ? 1024 : 0);
    const auto mtime = fs::last_write_time(dir.Path() / name);
    const auto unixSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(mtime).time_since_epoch())
            .count();
    EXPECT_NEAR(static_cast<double>(item.last_write_time), static_cast<double>(unixSeconds), 2.0);
    EXPECT_EQ(ReadItem(archive.Handle, i, "pw"), bytes);
    EXPECT_EQ(zoq_test(archive.Handle, i, "pw"), ZOQ_OK);
  }
}

TEST(ProgramArchive, OpensThroughCallbacksAsThroughAPath) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "a.txt", Sample(5000, 3));
  ASSERT_EQ(RunZoq({"a", "arc"}, dir.Path()).ExitCode, 0);
  struct Buffer {
    std::string Bytes;
    std::size_t Position = 0;
  } buffer{ReadFileBytes(dir.Path() / "arc.ZOQ")};
  const zoq_read_fn read = [](void* user, void* out, size_t size) -> int64_t {
    auto* b = static_cast<Buffer*>(user);
    const std::size_t n = std::min(size, b->Bytes.size() - b->Position);
    std::memcpy(out, b->Bytes.data() + b->Position, n);
    b->Position += n;
    return static_cast<int64_t>(n);
  };
  const zoq_seek_fn seek = [](void* user, int64_t offset, int whence) -> int64_t {
    auto* b = static_cast<Buffer*>(user);
    b->Position = static_cast<std::size_t>(whence == 2 ? static_cast<int64_t>(b->Bytes.size()) + offset : offset);
    return static_cast<int64_t>(b->Position);
  };
  zoq_archive* archive = nullptr;
  ASSERT_EQ(zoq_open_callbacks(read, seek, &buffer, &archive), ZOQ_OK);
  ASSERT_EQ(zoq_count(archive), 1u);
  EXPECT_EQ(ReadItem(archive, 0), Sample(5000, 3));
  zoq_close(archive);
}

// ------------------------------------------------ the library's archive, read by the program

class SamePackedBytes : public ::testing::TestWithParam<std::tuple<int, unsigned>> {};

TEST_P(SamePackedBytes, AsTheProgramGivesForTheSameFile) {
  const auto [method, dictKb] = GetParam();
  TempDir dir;
  const std::string bytes = Sample(150000, 4);
  WriteFileBytes(dir.Path() / "f.txt", bytes);
  const std::string m = "-m" + std::to_string(method);
  const std::string md = "-md" + std::to_string(dictKb);
  ASSERT_EQ(RunZoq({"a", "prog", m, md, "f.txt"}, dir.Path()).ExitCode, 0);

  const fs::path libPath = dir.Path() / "lib.zoq";
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(libPath.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  ASSERT_EQ(zoq_add_file(w, (dir.Path() / "f.txt").c_str(), "f.txt", method, dictKb), ZOQ_OK) << zoq_writer_error(w);
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  EXPECT_FALSE(fs::exists(dir.Path() / "lib.$$$"));

  Archive prog(dir.Path() / "prog.ZOQ");
  Archive lib(libPath);
  ASSERT_EQ(prog.Status, ZOQ_OK);
  ASSERT_EQ(lib.Status, ZOQ_OK);
  const zoq_item p = prog.Item(0);
  const zoq_item l = lib.Item(0);
  EXPECT_EQ(l.method, p.method);
  EXPECT_EQ(l.dict_kb, p.dict_kb);
  EXPECT_EQ(l.crc, p.crc);
  EXPECT_EQ(l.packed_size, p.packed_size);
  EXPECT_EQ(l.attributes, p.attributes);
  EXPECT_EQ(l.last_write_filetime, p.last_write_filetime);
  EXPECT_EQ(PackedBytes(libPath, l), PackedBytes(dir.Path() / "prog.ZOQ", p));

  ASSERT_EQ(RunZoq({"t", "lib.zoq"}, dir.Path()).ExitCode, 0);
  fs::create_directory(dir.Path() / "out");
  ASSERT_EQ(RunZoq({"x", "../lib.zoq"}, dir.Path() / "out").ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "f.txt"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Methods, SamePackedBytes,
                         ::testing::Values(std::make_tuple(0, 1024u), std::make_tuple(1, 1024u),
                                           std::make_tuple(2, 1024u), std::make_tuple(2, 2u), std::make_tuple(3, 64u)));

TEST(LibraryArchive, AppendKeepsTheOldItemsAndDeleteRemovesByName) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"one.txt", "1111"}, {"dir/two.txt", Sample(3000, 5)}});
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_APPEND, &w), ZOQ_OK);
  ASSERT_EQ(zoq_add_memory(w, "three.txt", "333", 3, 0, 1024, 0), ZOQ_OK);
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  {
    Archive archive(path);
    ASSERT_EQ(zoq_count(archive.Handle), 3u);
    EXPECT_EQ(std::string(archive.Item(2).name), "three.txt");
  }
  const char* names[] = {"dir/two.txt", "one.txt", "missing"};
  std::size_t deleted = 0;
  ASSERT_EQ(zoq_delete(path.c_str(), names, 3, &deleted), ZOQ_OK);
  EXPECT_EQ(deleted, 2u);
  const RunResult list = RunZoq({"l", "arc.zoq"}, dir.Path());
  ASSERT_EQ(list.ExitCode, 0);
  EXPECT_NE(list.Out.find("three.txt"), std::string::npos);
  EXPECT_EQ(list.Out.find("one.txt"), std::string::npos);
  const char* last[] = {"three.txt"};
  ASSERT_EQ(zoq_delete(path.c_str(), last, 1, &deleted), ZOQ_OK);
  EXPECT_FALSE(fs::exists(path)) << "an emptied archive is deleted, as \"d\" does";
}

TEST(LibraryArchive, AnAbortedWriterLeavesNothingAndTheOldArchiveStays) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"one.txt", "1111"}});
  const std::string before = ReadFileBytes(path);
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  ASSERT_TRUE(fs::exists(dir.Path() / "arc.$$$"));
  ASSERT_EQ(zoq_add_memory(w, "x", "abc", 3, 2, 1024, 0), ZOQ_OK);
  EXPECT_EQ(zoq_add_memory(w, "y", "abc", 3, 2, 1000, 0), ZOQ_EARG);
  // 32 KB is no dictionary size, whatever the method.
  EXPECT_EQ(zoq_add_memory(w, "y", "abc", 3, 2, 32, 0), ZOQ_EARG);
  EXPECT_EQ(zoq_add_memory(w, "y", "abc", 3, 0, 32, 0), ZOQ_EARG);
  EXPECT_EQ(zoq_add_memory(w, "y", "abc", 3, 4, 1024, 0), ZOQ_EARG);
  EXPECT_EQ(zoq_add_file(w, (dir.Path() / "nothing").c_str(), nullptr, 2, 1024), ZOQ_ENOTFOUND);
  zoq_writer_abort(w);
  EXPECT_FALSE(fs::exists(dir.Path() / "arc.$$$"));
  EXPECT_EQ(ReadFileBytes(path), before);
}

// An item's fields with copies of its strings, which outlive the handle.
struct ItemCopy {
  explicit ItemCopy(const zoq_item& item) : Item(item), Name(item.name, item.name_length), Path(item.path) {}
  zoq_item Item;
  std::string Name;
  std::string Path;
};

void ExpectSameItem(const ItemCopy& copy, const zoq_item& b) {
  const zoq_item& a = copy.Item;
  EXPECT_EQ(copy.Name, std::string(b.name, b.name_length));
  EXPECT_EQ(copy.Path, std::string(b.path));
  EXPECT_EQ(std::tie(a.original_size, a.packed_size, a.crc, a.header_crc, a.attributes, a.flags, a.dict_kb,
                     a.format_version, a.method, a.host_os, a.garbled, a.offset),
            std::tie(b.original_size, b.packed_size, b.crc, b.header_crc, b.attributes, b.flags, b.dict_kb,
                     b.format_version, b.method, b.host_os, b.garbled, b.offset));
  EXPECT_EQ(std::tie(a.creation_filetime, a.last_access_filetime, a.last_write_filetime, a.last_write_time),
            std::tie(b.creation_filetime, b.last_access_filetime, b.last_write_filetime, b.last_write_time));
}

TEST(LibraryArchive, TheWriterListsEveryItemAsTheNewArchiveHoldsIt) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"old/one.txt", Sample(5000, 1)}});
  WriteFileBytes(dir.Path() / "f.txt", Sample(20000, 2));
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_APPEND, &w), ZOQ_OK);
  EXPECT_EQ(zoq_writer_count(w), 1u);
  zoq_item first{};
  ASSERT_EQ(zoq_writer_item_at(w, 0, &first), ZOQ_OK);
  ASSERT_EQ(zoq_writer_set_password(w, "pw"), ZOQ_OK);
  ASSERT_EQ(zoq_add_file(w, (dir.Path() / "f.txt").c_str(), "new/f.txt", 3, 64), ZOQ_OK);
  ASSERT_EQ(zoq_add_memory(w, "m.txt", "mm", 2, 0, 1024, 1700000000), ZOQ_OK);
  // The strings handed out before stay where they are while items are added.
  EXPECT_EQ(std::string(first.path), "old/one.txt");
  ASSERT_EQ(zoq_writer_count(w), 3u);
  std::vector<ItemCopy> written;
  for (std::size_t i = 0; i < 3; ++i) {
    zoq_item item{};
    ASSERT_EQ(zoq_writer_item_at(w, i, &item), ZOQ_OK);
    written.emplace_back(item);
  }
  zoq_item none{};
  EXPECT_EQ(zoq_writer_item_at(w, 3, &none), ZOQ_EARG);
  EXPECT_EQ(written[1].Name, "new\\f.txt");
  EXPECT_EQ(written[1].Item.garbled, 1);
  EXPECT_EQ(written[2].Item.method, 0);
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  Archive archive(path);
  ASSERT_EQ(zoq_count(archive.Handle), 3u);
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameItem(written[i], archive.Item(i));
  }
}

TEST(Extract, UnderTheCallersNameWithTheSameChecks) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"stored\\name.txt", "bytes"}});
  const fs::path out = dir.Path() / "out";
  fs::create_directory(out);
  Archive archive(path);
  ASSERT_EQ(zoq_extract_as(archive.Handle, 0, out.c_str(), "caf\xc3\xa9/given.txt", nullptr, 0), ZOQ_OK);
  EXPECT_EQ(ReadFileBytes(out / "caf\xc3\xa9" / "given.txt"), "bytes");
  EXPECT_FALSE(fs::exists(out / "stored"));
  ASSERT_EQ(zoq_extract_as(archive.Handle, 0, out.c_str(), "deep\\only.txt", nullptr, ZOQ_EXTRACT_NAME_ONLY), ZOQ_OK);
  EXPECT_EQ(ReadFileBytes(out / "only.txt"), "bytes");
  for (const char* hostile : {"../up.txt", "/abs.txt", "c:drive.txt", "a\\..\\..\\up.txt", ""}) {
    SCOPED_TRACE(hostile);
    EXPECT_EQ(zoq_extract_as(archive.Handle, 0, out.c_str(), hostile, nullptr, 0), ZOQ_EUNSAFE_NAME);
  }
  EXPECT_EQ(zoq_extract_as(archive.Handle, 0, out.c_str(), nullptr, nullptr, 0), ZOQ_EARG);
  EXPECT_FALSE(fs::exists(dir.Path() / "up.txt"));
}

// ------------------------------------------------ a directory shared with other users

// Whatever has the temporary name at the commit must be the file this
// writer wrote: a file put there meanwhile is never renamed into place.
TEST(SharedDirectory, AFileSwappedInAtTheTemporaryNameIsNotCommitted) {
  for (const int mode : {ZOQ_CREATE, ZOQ_APPEND}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const fs::path path = dir.Path() / "arc.zoq";
    const fs::path temporary = dir.Path() / "arc.$$$";
    if (mode == ZOQ_APPEND) WriteArchive(path, {{"one.txt", "1111"}});
    const std::string before = fs::exists(path) ? ReadFileBytes(path) : "";
    zoq_writer* w = nullptr;
    ASSERT_EQ(zoq_writer_open(path.c_str(), mode, &w), ZOQ_OK);
    ASSERT_EQ(zoq_add_memory(w, "x", "abc", 3, 0, 1024, 0), ZOQ_OK);
    fs::rename(temporary, dir.Path() / "moved.$$$");
    WriteFileBytes(temporary, "someone else's");
    EXPECT_EQ(zoq_writer_commit(w), ZOQ_EIO);
    EXPECT_EQ(ReadFileBytes(temporary), "someone else's");
    EXPECT_EQ(fs::exists(path) ? ReadFileBytes(path) : "", before);
  }
}

// Another user's temporary archive that this process cannot open may be a
// writer's work in progress: it is never removed to make room.
TEST(SharedDirectory, AnotherUsersTemporaryArchiveIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to act as a second user";
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms::all);
  const fs::path path = dir.Path() / "arc.zoq";
  const fs::path temporary = dir.Path() / "arc.$$$";
  WriteFileBytes(temporary, "in progress");
  ASSERT_EQ(chown(temporary.c_str(), 1234, 1234), 0);
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    zoq_writer* w = nullptr;
    _exit(BecomeUser(kNobody) ? zoq_writer_open(path.c_str(), ZOQ_CREATE, &w) : 100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), ZOQ_EIO);
  EXPECT_EQ(ReadFileBytes(temporary), "in progress");
}

// In a directory that is sticky and writable by everyone, another user's
// link is not followed: the file it points to is neither appended to nor
// has items deleted.
TEST(SharedDirectory, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  TempDir dir;
  const fs::path victim = dir.Path() / "victim.zoq";
  WriteArchive(victim, {{"one.txt", "1111"}, {"two.txt", "2222"}});
  const std::string before = ReadFileBytes(victim);
  const fs::path pub = dir.Path() / "pub";
  fs::create_directory(pub);
  ASSERT_EQ(chown(pub.c_str(), 1234, 1234), 0);
  fs::permissions(pub, fs::perms::all | fs::perms::sticky_bit);
  const fs::path link = pub / "backup.zoq";
  fs::create_symlink("../victim.zoq", link);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  zoq_writer* w = nullptr;
  EXPECT_EQ(zoq_writer_open(link.c_str(), ZOQ_APPEND, &w), ZOQ_EIO);
  EXPECT_EQ(w, nullptr);
  const char* names[] = {"one.txt"};
  EXPECT_EQ(zoq_delete(link.c_str(), names, 1, nullptr), ZOQ_EIO);
  EXPECT_EQ(ReadFileBytes(victim), before);
  EXPECT_TRUE(fs::is_symlink(link));
}

// ------------------------------------------------ errors: damaged, forged, wrong password

TEST(Errors, AreStatusValuesWithMessages) {
  TempDir dir;
  zoq_archive* archive = nullptr;
  EXPECT_EQ(zoq_open((dir.Path() / "none.zoq").c_str(), &archive), ZOQ_ENOTFOUND);
  EXPECT_EQ(archive, nullptr);
  WriteFileBytes(dir.Path() / "text.zoq", "just some text");
  EXPECT_EQ(zoq_open((dir.Path() / "text.zoq").c_str(), &archive), ZOQ_ENOTARCHIVE);
  EXPECT_STREQ(zoq_strerror(ZOQ_ECRC), "CRC error");
  EXPECT_STREQ(zoq_strerror(12345), "unknown status");
}

TEST(Errors, ADamagedItemFailsWithACrcErrorAndItsNeighbourStaysGood) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"a.txt", Sample(20000, 6)}, {"b.txt", Sample(20000, 7)}});
  std::string bytes = ReadFileBytes(path);
  {
    Archive archive(path);
    const zoq_item b = archive.Item(1);
    bytes[b.offset + 56 + b.name_length + b.packed_size / 2] ^= 0x55;
  }
  WriteFileBytes(path, bytes);
  Archive archive(path);
  ASSERT_EQ(archive.Status, ZOQ_OK);
  EXPECT_EQ(zoq_test(archive.Handle, 0, nullptr), ZOQ_OK);
  EXPECT_EQ(zoq_test(archive.Handle, 1, nullptr), ZOQ_ECRC);
  int status = 0;
  ReadItem(archive.Handle, 1, nullptr, &status);
  EXPECT_EQ(status, ZOQ_ECRC);
  // As "t" says for the same archive.
  const RunResult t = RunZoq({"t", "arc.zoq"}, dir.Path());
  EXPECT_EQ(t.ExitCode, 4);
}

// As for "x": a failed item never costs the file it was to replace, and
// leaves no partial file beside it.
TEST(Errors, AFailedItemKeepsTheFileItWasToReplace) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"f.txt", Sample(30000, 11)}}, "right");
  const fs::path out = dir.Path() / "out";
  fs::create_directory(out);
  WriteFileBytes(out / "f.txt", "the user's file");
  Archive archive(path);
  EXPECT_EQ(zoq_extract(archive.Handle, 0, out.c_str(), "wrong", ZOQ_EXTRACT_OVERWRITE), ZOQ_ECRC);
  EXPECT_EQ(ReadFileBytes(out / "f.txt"), "the user's file");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  EXPECT_EQ(zoq_extract(archive.Handle, 0, out.c_str(), "right", ZOQ_EXTRACT_OVERWRITE), ZOQ_OK);
  EXPECT_EQ(ReadFileBytes(out / "f.txt"), Sample(30000, 11));
}

TEST(Errors, AForgedOrCutHeaderFailsTheOpen) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"a.txt", Sample(2000, 8)}});
  const std::string good = ReadFileBytes(path);
  std::string forged = good;
  forged[8 + 46] ^= 1;  // PackedSize, under the header CRC
  WriteFileBytes(path, forged);
  zoq_archive* archive = nullptr;
  EXPECT_EQ(zoq_open(path.c_str(), &archive), ZOQ_EBADHEADER);
  WriteFileBytes(path, good.substr(0, 8 + 30));
  EXPECT_EQ(zoq_open(path.c_str(), &archive), ZOQ_EBADHEADER);
  EXPECT_EQ(RunZoq({"t", "arc.zoq"}, dir.Path()).ExitCode, 4);
}

// Items whose headers were rewritten with a matching header CRC: the
// library gives the status that matches the program's exit code for "t".
namespace {

std::uint32_t CrcOf(std::string_view bytes, std::uint32_t crc = 0) {
  crc = ~crc;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutLe(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

struct Forgery {
  const char* What;
  std::size_t Offset;  // in the item header
  int Size;
  std::uint32_t Value;
  bool CutToPackedSize;  // the archive ends where the forged PackedSize says
  int Status;
  int ProgramExit;
};

}  // namespace

class ForgedItem : public ::testing::TestWithParam<Forgery> {};

TEST_P(ForgedItem, GivesTheStatusOfTheProgramsExitCode) {
  const Forgery& f = GetParam();
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"f.txt", Sample(40000, 12)}});
  std::string bytes = ReadFileBytes(path);
  constexpr std::size_t kItem = 8;
  PutLe(bytes, kItem + f.Offset, f.Value, f.Size);
  const std::uint32_t nameLength = static_cast<std::uint8_t>(bytes[kItem + 54]);
  PutLe(bytes, kItem, CrcOf(bytes.substr(kItem + 56, nameLength), CrcOf(bytes.substr(kItem + 4, 52))), 4);
  if (f.CutToPackedSize) bytes.resize(kItem + 56 + nameLength + f.Value);
  WriteFileBytes(path, bytes);
  Archive archive(path);
  ASSERT_EQ(archive.Status, ZOQ_OK) << f.What;
  EXPECT_EQ(zoq_test(archive.Handle, 0, nullptr), f.Status) << f.What;
  int status = 0;
  ReadItem(archive.Handle, 0, nullptr, &status);
  EXPECT_EQ(status, f.Status) << f.What;
  EXPECT_EQ(RunZoq({"t", "arc.zoq"}, dir.Path()).ExitCode, f.ProgramExit) << f.What;
}

INSTANTIATE_TEST_SUITE_P(Headers, ForgedItem,
                         ::testing::Values(Forgery{"packed size cut to 100 bytes", 46, 4, 100, true, ZOQ_ECRC, 4},
                                           Forgery{"original size doubled", 50, 4, 80000, false, ZOQ_ECRC, 4},
                                           Forgery{"method 7", 8, 1, 7, false, ZOQ_EUNSUPPORTED, 2},
                                           Forgery{"format version 2", 11, 2, 2, false, ZOQ_EUNSUPPORTED, 2}));

TEST(Errors, AWrongPasswordIsACrcError) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "s.txt", Sample(9000, 9));
  ASSERT_EQ(RunZoq({"a", "arc", "-gsecret"}, dir.Path()).ExitCode, 0);
  Archive archive(dir.Path() / "arc.ZOQ");
  EXPECT_EQ(zoq_test(archive.Handle, 0, "wrong"), ZOQ_ECRC);
  EXPECT_EQ(zoq_test(archive.Handle, 0, nullptr), ZOQ_ECRC);
  EXPECT_EQ(zoq_test(archive.Handle, 0, "secret"), ZOQ_OK);
  fs::create_directory(dir.Path() / "out");
  EXPECT_EQ(zoq_extract(archive.Handle, 0, (dir.Path() / "out").c_str(), "wrong", 0), ZOQ_ECRC);
  // Garbled by the library, read by the program.
  WriteArchive(dir.Path() / "lib.zoq", {{"g.txt", "garbled"}}, "pw");
  EXPECT_EQ(RunZoq({"t", "lib.zoq"}, dir.Path()).ExitCode, 4);
  EXPECT_EQ(RunZoq({"t", "lib.zoq", "-gpw"}, dir.Path()).ExitCode, 0);
}

// ------------------------------------------------ hostile names and links, as "x" treats them

TEST(HostileNames, AreRefusedAndNothingIsWrittenOutside) {
  TempDir dir;
  const fs::path path = dir.Path() / "evil.zoq";
  const std::vector<std::string> names = {"../up.txt",   "a/../../up2.txt", "/abs.txt", "\\abs2.txt",
                                          "c:drive.txt", "stream.txt:x",    "dir/",     ".."};
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& n : names) items.emplace_back(n, "bad");
  items.emplace_back("fine\\ok.txt", "good");
  WriteForgedArchive(path, items);
  const fs::path out = dir.Path() / "out";
  fs::create_directory(out);
  Archive archive(path);
  ASSERT_EQ(zoq_count(archive.Handle), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(zoq_extract(archive.Handle, i, out.c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE), ZOQ_EUNSAFE_NAME);
  }
  EXPECT_EQ(zoq_extract(archive.Handle, names.size(), out.c_str(), nullptr, 0), ZOQ_OK);
  EXPECT_EQ(ReadFileBytes(out / "fine" / "ok.txt"), "good");
  EXPECT_EQ(zoq_extract(archive.Handle, names.size(), out.c_str(), nullptr, 0), ZOQ_EEXISTS);
  // Only the good item's file and directory exist, anywhere.
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
    found.push_back(fs::relative(e.path(), dir.Path()).generic_string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"evil.zoq", "out", "out/fine", "out/fine/ok.txt"}));
  // "x" skips the same items (exit code 1 for a run that left items out).
  fs::create_directory(dir.Path() / "out2");
  const RunResult x = RunZoq({"x", "../evil.zoq"}, dir.Path() / "out2");
  EXPECT_EQ(x.ExitCode, 1);
  EXPECT_TRUE(fs::exists(dir.Path() / "out2" / "fine" / "ok.txt"));
  EXPECT_FALSE(fs::exists(dir.Path() / "up.txt"));
}

TEST(Links, ALinkInTheStoredPathIsNeverFollowedAndALinkAtTheNameIsReplaced) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"sub/f.txt", "through the link"}, {"name.txt", "new contents"}});
  const fs::path out = dir.Path() / "out";
  const fs::path elsewhere = dir.Path() / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, out / "sub");
  WriteFileBytes(elsewhere / "target.txt", "keep me");
  fs::create_symlink(elsewhere / "target.txt", out / "name.txt");
  Archive archive(path);
  EXPECT_EQ(zoq_extract(archive.Handle, 0, out.c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE), ZOQ_ELINK);
  EXPECT_FALSE(fs::exists(elsewhere / "f.txt"));
  EXPECT_EQ(zoq_extract(archive.Handle, 1, out.c_str(), nullptr, 0), ZOQ_EEXISTS);
  EXPECT_EQ(zoq_extract(archive.Handle, 1, out.c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE), ZOQ_OK);
  EXPECT_FALSE(fs::is_symlink(out / "name.txt"));
  EXPECT_EQ(ReadFileBytes(out / "name.txt"), "new contents");
  EXPECT_EQ(ReadFileBytes(elsewhere / "target.txt"), "keep me");
}

TEST(Extract, ToADescriptorAndUnderTheNameOnly) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  const std::string bytes = Sample(100000, 10);
  WriteArchive(path, {{"deep/dir/file.txt", bytes}});
  Archive archive(path);
  const fs::path target = dir.Path() / "by-fd";
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(zoq_extract_fd(archive.Handle, 0, fd, nullptr), ZOQ_OK);
  ::close(fd);
  EXPECT_EQ(ReadFileBytes(target), bytes);
  EXPECT_EQ(zoq_extract(archive.Handle, 0, dir.Path().c_str(), nullptr, ZOQ_EXTRACT_NAME_ONLY), ZOQ_OK);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "file.txt"), bytes);
  EXPECT_FALSE(fs::exists(dir.Path() / "deep"));
  const zoq_write_fn stop = [](void*, const void*, size_t) { return 1; };
  EXPECT_EQ(zoq_extract_callback(archive.Handle, 0, stop, nullptr, nullptr), ZOQ_ECALLBACK);
}

// ------------------------------------------------ separate archives in separate threads

TEST(Threads, SeparateArchivesInSeparateThreadsAtOnce) {
  TempDir dir;
  constexpr int kThreads = 2;
  int results[kThreads] = {-1, -1};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const fs::path path = dir.Path() / Numbered("t", t, ".zoq");
      const fs::path out = dir.Path() / Numbered("out", t);
      const std::string bytes = Sample(200000, 20 + t);
      int status = ZOQ_OK;
      zoq_writer* w = nullptr;
      if (status == ZOQ_OK) status = zoq_writer_open(path.c_str(), ZOQ_CREATE, &w);
      for (int i = 0; i < 3 && status == ZOQ_OK; ++i)
        status = zoq_add_memory(w, Numbered("f", i).c_str(), bytes.data(), bytes.size(), 3 - i, 1024, 0);
      if (w != nullptr) {
        const int committed = zoq_writer_commit(w);
        if (status == ZOQ_OK) status = committed;
      }
      zoq_archive* a = nullptr;
      if (status == ZOQ_OK) status = zoq_open(path.c_str(), &a);
      for (std::size_t i = 0; i < 3 && status == ZOQ_OK; ++i) {
        status = zoq_extract(a, i, out.c_str(), nullptr, 0);
        if (status == ZOQ_OK && ReadFileBytes(out / Numbered("f", static_cast<int>(i))) != bytes) status = ZOQ_ECRC;
      }
      zoq_close(a);
      results[t] = status;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], ZOQ_OK) << "thread " << t;
}

// ------------------------------------------------ names: stored only when they can be extracted

namespace {

struct NameCase {
  const char* Name;
  int Status;  // of zoq_add_memory and zoq_add_file under this name
};

// The names "x" refuses are refused, an empty one is no name, and names that
// only look odd are stored.
constexpr NameCase kNameCases[] = {
    {"../up.txt", ZOQ_EUNSAFE_NAME},
    {"a/../../up2.txt", ZOQ_EUNSAFE_NAME},
    {"/abs.txt", ZOQ_EUNSAFE_NAME},
    {"\\abs2.txt", ZOQ_EUNSAFE_NAME},
    {"c:drive.txt", ZOQ_EUNSAFE_NAME},
    {"stream.txt:x", ZOQ_EUNSAFE_NAME},
    {"dir/", ZOQ_EUNSAFE_NAME},
    {"..", ZOQ_EUNSAFE_NAME},
    {"", ZOQ_EARG},
    {"a/b.txt", ZOQ_OK},
    {"..x\\y..", ZOQ_OK},
    {"what?*.txt", ZOQ_OK},
    {"tab\tname.txt", ZOQ_OK},
};

}  // namespace

TEST(Names, TheWriterRefusesWhatExtractionWouldRefuse) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "source.txt", "data");
  const fs::path path = dir.Path() / "arc.zoq";
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  std::vector<std::string> stored;
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(zoq_add_memory(w, c.Name, "data", 4, 0, 1024, 0), c.Status);
    if (c.Status == ZOQ_EUNSAFE_NAME) {
      EXPECT_NE(std::string(zoq_writer_error(w)).find(": "), std::string::npos);
    }
    EXPECT_EQ(zoq_add_file(w, (dir.Path() / "source.txt").c_str(), c.Name, 0, 1024), c.Status);
    if (c.Status == ZOQ_OK) stored.insert(stored.end(), 2, c.Name);
  }
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  Archive archive(path);
  ASSERT_EQ(zoq_count(archive.Handle), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    std::string name = stored[i];
    std::replace(name.begin(), name.end(), '/', '\\');
    EXPECT_EQ(std::string(archive.Item(i).name), name);
  }
  // Everything that went in comes out again.
  fs::create_directory(dir.Path() / "out");
  const RunResult x = RunZoq({"x", "../arc.zoq", "-y"}, dir.Path() / "out");
  EXPECT_EQ(x.ExitCode, 0) << x.Out;
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "a" / "b.txt"), "data");
}

// Without an item name the file's path is the name; on POSIX a '\' in a
// file's own name would come back as a directory, so such a path is refused.
TEST(Names, AFilesPathIsStoredOnlyWhenItComesBackAsThatFile) {
  TempDir dir;
  for (const char* name : {"plain.txt", "back\\slash.txt", "x:y.txt"}) WriteFileBytes(dir.Path() / name, name);
  InDirectory inside(dir.Path());
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open("arc.zoq", ZOQ_CREATE, &w), ZOQ_OK);
  EXPECT_EQ(zoq_add_file(w, "plain.txt", nullptr, 0, 1024), ZOQ_OK) << zoq_writer_error(w);
  EXPECT_EQ(zoq_add_file(w, "back\\slash.txt", nullptr, 0, 1024), ZOQ_EUNSAFE_NAME);
  EXPECT_EQ(std::string(zoq_writer_error(w)), "back\\slash.txt: '\\' separates directories in an archive");
  EXPECT_EQ(zoq_add_file(w, "x:y.txt", nullptr, 0, 1024), ZOQ_EUNSAFE_NAME);
  EXPECT_EQ(std::string(zoq_writer_error(w)), "x:y.txt: ':' is refused on extraction");
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  Archive archive("arc.zoq");
  ASSERT_EQ(zoq_count(archive.Handle), 1u);
  EXPECT_STREQ(archive.Item(0).name, "plain.txt");
}

TEST(Names, FindTakesTheStoredNameOrThePathAndTheLastItemOfAName) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteForgedArchive(path, {{"d\\x.txt", "first"}, {"y", "only"}, {"d/x.txt", "second"}, {"d\\x.txt", "third"}});
  Archive archive(path);
  const struct {
    const char* Name;
    int Status;
    std::size_t Index;
  } cases[] = {{"d/x.txt", ZOQ_OK, 3},  {"d\\x.txt", ZOQ_OK, 3}, {"y", ZOQ_OK, 1},
               {"Y", ZOQ_ENOTFOUND, 0}, {"d", ZOQ_ENOTFOUND, 0}, {"", ZOQ_ENOTFOUND, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::size_t index = 99;
    EXPECT_EQ(zoq_find(archive.Handle, c.Name, &index), c.Status);
    if (c.Status == ZOQ_OK) {
      EXPECT_EQ(index, c.Index);
    }
  }
}

// ------------------------------------------------ the caller's own paths, as the system spells them

// On POSIX a '\' in a path the caller gives is part of a file's name: the
// directory "uploads/..\..\escaped" is one directory below uploads.
TEST(NativePaths, TheDirectoryToExtractToIsTakenAsItIs) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"f.txt", "file"}, {"sub/g.txt", "below"}});
  fs::create_directories(dir.Path() / "top" / "uploads");
  const std::string destination = (dir.Path() / "top" / "uploads").string() + "/..\\..\\escaped";
  Archive archive(path);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(zoq_extract(archive.Handle, i, destination.c_str(), nullptr, 0), ZOQ_OK)
        << zoq_archive_error(archive.Handle);
  }
  EXPECT_EQ(TreeOf(dir.Path()),
            (std::set<std::string>{"arc.zoq", "top", "top/uploads", "top/uploads/..\\..\\escaped",
                                   "top/uploads/..\\..\\escaped/f.txt", "top/uploads/..\\..\\escaped/sub",
                                   "top/uploads/..\\..\\escaped/sub/g.txt"}));
  // A message names the directory as the caller spelled it.
  EXPECT_EQ(zoq_extract(archive.Handle, 0, destination.c_str(), nullptr, 0), ZOQ_EEXISTS);
  EXPECT_NE(std::string(zoq_archive_error(archive.Handle)).find("..\\..\\escaped"), std::string::npos);
}

TEST(NativePaths, AnArchivePathWithABackslashNamesThatOneFile) {
  TempDir dir;
  fs::create_directory(dir.Path() / "we");
  const std::string path = (dir.Path() / "we\\ird.zoq").string();
  WriteArchive(path, {{"one.txt", "1"}});
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_APPEND, &w), ZOQ_OK);
  EXPECT_TRUE(fs::exists(dir.Path() / "we\\ird.$$$"));
  ASSERT_EQ(zoq_add_memory(w, "two.txt", "22", 2, 0, 1024, 0), ZOQ_OK);
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  {
    Archive archive(path);
    ASSERT_EQ(archive.Status, ZOQ_OK);
    ASSERT_EQ(zoq_count(archive.Handle), 2u);
    EXPECT_EQ(ReadItem(archive.Handle, 1), "22");
  }
  const char* names[] = {"one.txt"};
  std::size_t deleted = 0;
  ASSERT_EQ(zoq_delete(path.c_str(), names, 1, &deleted), ZOQ_OK);
  EXPECT_EQ(deleted, 1u);
  EXPECT_EQ(TreeOf(dir.Path()), (std::set<std::string>{"we", "we\\ird.zoq"}));
  zoq_archive* missing = nullptr;
  EXPECT_EQ(zoq_open((dir.Path() / "we\\none.zoq").c_str(), &missing), ZOQ_ENOTFOUND);
}

TEST(NativePaths, ASourceFileWithABackslashIsThatFile) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "back\\slash.txt", "the file named");
  fs::create_directory(dir.Path() / "back");
  WriteFileBytes(dir.Path() / "back" / "slash.txt", "another file");
  const fs::path path = dir.Path() / "arc.zoq";
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  ASSERT_EQ(zoq_add_file(w, (dir.Path() / "back\\slash.txt").c_str(), "b.txt", 2, 1024), ZOQ_OK) << zoq_writer_error(w);
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  Archive archive(path);
  EXPECT_EQ(ReadItem(archive.Handle, 0), "the file named");
}

// ------------------------------------------------ a reader that went away

namespace {

struct BrokenReader {
  const char* What;
  bool Socket;          // else a pipe
  bool CallerBlocksIt;  // the caller blocks SIGPIPE and has one pending already
};

void PrintTo(const BrokenReader& c, std::ostream* out) { *out << c.What; }

class GoneReader : public ::testing::TestWithParam<BrokenReader> {};

bool PipeSignalPending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

bool PipeSignalBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

}  // namespace

// The default action of SIGPIPE ends the process: the library must never
// let a write raise it, and must never take one that the caller has pending.
TEST_P(GoneReader, GivesAnIoErrorAndNoSignal) {
  const BrokenReader& c = GetParam();
  struct sigaction dfl {};
  struct sigaction old {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteArchive(path, {{"f.txt", Sample(200000, 13)}});
  int ends[2] = {-1, -1};
  ASSERT_EQ(c.Socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends), 0);
  ::close(ends[0]);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  if (c.CallerBlocksIt) {
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
    raise(SIGPIPE);
  }
  {
    Archive archive(path);
    EXPECT_EQ(zoq_extract_fd(archive.Handle, 0, ends[1], nullptr), ZOQ_EIO);
    EXPECT_NE(std::string(zoq_archive_error(archive.Handle)).find("Can not write"), std::string::npos);
  }
  ::close(ends[1]);
  EXPECT_EQ(PipeSignalBlocked(), c.CallerBlocksIt) << "the caller's signal mask is back";
  EXPECT_EQ(PipeSignalPending(), c.CallerBlocksIt) << "only the caller's own SIGPIPE is pending";
  if (c.CallerBlocksIt) {
    const timespec none{};
    sigtimedwait(&pipeOnly, nullptr, &none);
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  }
  sigaction(SIGPIPE, &old, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, GoneReader,
                         ::testing::Values(BrokenReader{"Pipe", false, false}, BrokenReader{"Socket", true, false},
                                           BrokenReader{"PipeWithTheCallersSignalPending", false, true}),
                         [](const ::testing::TestParamInfo<BrokenReader>& info) { return info.param.What; });

// ------------------------------------------------ a handle called again from its own callback

namespace {

// A call that a callback makes on its own handle; its status.
struct Reentry {
  const char* Call;
  std::function<int(zoq_archive*, const fs::path& scratch)> Make;
  bool Message = true;  // the refusal leaves its message on the handle
};

void PrintTo(const Reentry& c, std::ostream* out) { *out << c.Call; }

int Discard(void*, const void*, size_t) { return 0; }

const Reentry kReentries[] = {
    {"zoq_test", [](zoq_archive* a, const fs::path&) { return zoq_test(a, 1, nullptr); }},
    {"zoq_extract",
     [](zoq_archive* a, const fs::path& scratch) {
       return zoq_extract(a, 1, scratch.c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE);
     }},
    {"zoq_extract_fd",
     [](zoq_archive* a, const fs::path& scratch) {
       const int fd = ::open((scratch / "by-fd").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
       const int status = zoq_extract_fd(a, 1, fd, nullptr);
       ::close(fd);
       return status;
     }},
    {"zoq_extract_callback",
     [](zoq_archive* a, const fs::path&) { return zoq_extract_callback(a, 1, Discard, nullptr, nullptr); }},
    {"zoq_item_at",
     [](zoq_archive* a, const fs::path&) {
       zoq_item item{};
       return zoq_item_at(a, 1, &item);
     }},
    {"zoq_find",
     [](zoq_archive* a, const fs::path&) {
       std::size_t index = 0;
       return zoq_find(a, "b.txt", &index);
     }},
    // A refused reader open leaves the handle's message alone (other threads
    // may be opening readers of it).
    {"zoq_reader_open",
     [](zoq_archive* a, const fs::path&) {
       zoq_reader* reader = nullptr;
       const int status = zoq_reader_open(a, 1, nullptr, &reader);
       zoq_reader_close(reader);
       return status;
     },
     false},
    // zoq_close gives no status: the handle must simply stay open.
    {"zoq_close",
     [](zoq_archive* a, const fs::path&) {
       zoq_close(a);
       return zoq_count(a) == 2 ? ZOQ_ESTATE : ZOQ_OK;
     }},
};

// What happened inside the callback, once.
struct Inside {
  const Reentry* Call = nullptr;
  zoq_archive* Self = nullptr;  // set once the handle exists
  zoq_archive* Other = nullptr;
  fs::path Scratch;
  bool Done = false;
  int Status = -1;
  std::string Message;
  int OtherStatus = -1;

  void Once() {
    if (Self == nullptr || Done) return;
    Done = true;
    Status = Call->Make(Self, Scratch);
    Message = zoq_archive_error(Self);
    OtherStatus = zoq_test(Other, 0, nullptr);
  }
};

class OwnCallback : public ::testing::TestWithParam<Reentry> {
 protected:
  void SetUp() override {
    WriteArchive(Path, {{"a.txt", Sample(150000, 14)}, {"b.txt", Sample(3000, 15)}});
    ASSERT_EQ(zoq_open(Path.c_str(), &Other), ZOQ_OK);
    fs::create_directory(dir.Path() / "out");
    Seen.Call = &GetParam();
    Seen.Other = Other;
    Seen.Scratch = dir.Path() / "out";
  }
  void TearDown() override { zoq_close(Other); }
  // The running call went on as if nothing had been asked of its handle,
  // and the handle serves calls again once it returned.
  void ExpectRefusedInside(zoq_archive* self) {
    EXPECT_TRUE(Seen.Done);
    EXPECT_EQ(Seen.Status, ZOQ_ESTATE);
    if (GetParam().Message) {
      EXPECT_NE(Seen.Message.find(GetParam().Call), std::string::npos) << Seen.Message;
      EXPECT_NE(Seen.Message.find("in use"), std::string::npos) << Seen.Message;
    }
    EXPECT_EQ(Seen.OtherStatus, ZOQ_OK) << "another handle serves a callback";
    EXPECT_STREQ(zoq_archive_error(self), "");
    EXPECT_EQ(zoq_test(self, 1, nullptr), ZOQ_OK);
  }

  TempDir dir;
  const fs::path Path = dir.Path() / "arc.zoq";
  zoq_archive* Other = nullptr;
  Inside Seen;
};

}  // namespace

TEST_P(OwnCallback, IsRefusedFromAWriteCallback) {
  Archive archive(Path);
  Seen.Self = archive.Handle;
  struct Sink {
    Inside* Seen;
    std::string Bytes;
  } sink{&Seen, {}};
  const zoq_write_fn write = [](void* user, const void* data, size_t size) {
    auto* s = static_cast<Sink*>(user);
    s->Bytes.append(static_cast<const char*>(data), size);
    s->Seen->Once();
    return 0;
  };
  EXPECT_EQ(zoq_extract_callback(archive.Handle, 0, write, &sink, nullptr), ZOQ_OK);
  EXPECT_EQ(sink.Bytes, Sample(150000, 14));
  ExpectRefusedInside(archive.Handle);
}

TEST_P(OwnCallback, IsRefusedFromAReadCallback) {
  struct Source {
    Inside* Seen;
    std::string Bytes;
    std::size_t Position = 0;
  } source{&Seen, ReadFileBytes(Path)};
  const zoq_read_fn read = [](void* user, void* out, size_t size) -> int64_t {
    auto* s = static_cast<Source*>(user);
    s->Seen->Once();
    const std::size_t n = std::min(size, s->Bytes.size() - s->Position);
    std::memcpy(out, s->Bytes.data() + s->Position, n);
    s->Position += n;
    return static_cast<int64_t>(n);
  };
  const zoq_seek_fn seek = [](void* user, int64_t offset, int whence) -> int64_t {
    auto* s = static_cast<Source*>(user);
    s->Position = static_cast<std::size_t>(whence == 2 ? static_cast<int64_t>(s->Bytes.size()) + offset : offset);
    return static_cast<int64_t>(s->Position);
  };
  zoq_archive* archive = nullptr;
  ASSERT_EQ(zoq_open_callbacks(read, seek, &source, &archive), ZOQ_OK);
  Seen.Self = archive;
  EXPECT_EQ(zoq_test(archive, 0, nullptr), ZOQ_OK);
  ExpectRefusedInside(archive);
  zoq_close(archive);
}

INSTANTIATE_TEST_SUITE_P(Calls, OwnCallback, ::testing::ValuesIn(kReentries),
                         [](const ::testing::TestParamInfo<Reentry>& info) { return std::string(info.param.Call); });

// The caller's read function of an archive runs while the archive's bytes
// are held for it: a read of the same bytes from there, through any reader
// of the archive or the archive itself, would wait for itself. Such calls
// are refused; the read that runs goes on, and the reader being read is
// not closed under it.
namespace {

struct ReaderReentry {
  const char* Call;
  std::function<int(zoq_reader* reading, zoq_reader* other, zoq_archive* archive)> Make;
};

void PrintTo(const ReaderReentry& c, std::ostream* out) { *out << c.Call; }

const ReaderReentry kReaderReentries[] = {
    {"zoq_reader_read_itself",
     [](zoq_reader* reading, zoq_reader*, zoq_archive*) {
       char buffer[16];
       std::size_t got = 0;
       return zoq_reader_read(reading, buffer, sizeof buffer, &got);
     }},
    {"zoq_reader_read_another",
     [](zoq_reader*, zoq_reader* other, zoq_archive*) {
       char buffer[16];
       std::size_t got = 0;
       return zoq_reader_read(other, buffer, sizeof buffer, &got);
     }},
    {"zoq_reader_seek", [](zoq_reader* reading, zoq_reader*, zoq_archive*) { return zoq_reader_seek(reading, 0); }},
    {"zoq_reader_close",
     [](zoq_reader* reading, zoq_reader*, zoq_archive*) {
       zoq_reader_close(reading);
       return std::string(zoq_reader_error(reading)).find("zoq_reader_close") != std::string::npos ? ZOQ_ESTATE
                                                                                                   : ZOQ_OK;
     }},
    {"zoq_test", [](zoq_reader*, zoq_reader*, zoq_archive* archive) { return zoq_test(archive, 1, nullptr); }},
    {"zoq_reader_open",
     [](zoq_reader*, zoq_reader*, zoq_archive* archive) {
       zoq_reader* reader = nullptr;
       const int status = zoq_reader_open(archive, 1, nullptr, &reader);
       zoq_reader_close(reader);
       return status;
     }},
};

class ReaderCallback : public ::testing::TestWithParam<ReaderReentry> {};

}  // namespace

TEST_P(ReaderCallback, IsRefusedFromTheArchivesReadFunction) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  {
    // Stored, so that reading the first item takes several reads of the archive.
    zoq_writer* w = nullptr;
    ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
    ASSERT_EQ(zoq_add_memory(w, "a.txt", Sample(150000, 16).data(), 150000, 0, 1024, 0), ZOQ_OK);
    ASSERT_EQ(zoq_add_memory(w, "b.txt", Sample(3000, 17).data(), 3000, 0, 1024, 0), ZOQ_OK);
    ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  }
  zoq_archive* other = nullptr;
  ASSERT_EQ(zoq_open(path.c_str(), &other), ZOQ_OK);
  struct Source {
    const ReaderReentry* Call;
    std::string Bytes;
    std::size_t Position = 0;
    zoq_archive* Archive = nullptr;
    zoq_reader* Reading = nullptr;  // set once the readers exist
    zoq_reader* Other = nullptr;
    zoq_archive* OtherArchive = nullptr;
    int Status = -1;
    int OtherStatus = -1;
  } source{&GetParam(), ReadFileBytes(path)};
  source.OtherArchive = other;
  const zoq_read_fn read = [](void* user, void* out, size_t size) -> int64_t {
    auto* s = static_cast<Source*>(user);
    if (s->Reading != nullptr && s->Status == -1) {
      s->Status = s->Call->Make(s->Reading, s->Other, s->Archive);
      s->OtherStatus = zoq_test(s->OtherArchive, 0, nullptr);
    }
    const std::size_t n = std::min(size, s->Bytes.size() - s->Position);
    std::memcpy(out, s->Bytes.data() + s->Position, n);
    s->Position += n;
    return static_cast<int64_t>(n);
  };
  const zoq_seek_fn seek = [](void* user, int64_t offset, int whence) -> int64_t {
    auto* s = static_cast<Source*>(user);
    s->Position = static_cast<std::size_t>(whence == 2 ? static_cast<int64_t>(s->Bytes.size()) + offset : offset);
    return static_cast<int64_t>(s->Position);
  };
  ASSERT_EQ(zoq_open_callbacks(read, seek, &source, &source.Archive), ZOQ_OK);
  zoq_reader* reading = nullptr;
  zoq_reader* second = nullptr;
  ASSERT_EQ(zoq_reader_open(source.Archive, 0, nullptr, &reading), ZOQ_OK);
  ASSERT_EQ(zoq_reader_open(source.Archive, 1, nullptr, &second), ZOQ_OK);
  source.Reading = reading;
  source.Other = second;
  std::string bytes(150000, '\0');
  std::size_t got = 0;
  EXPECT_EQ(zoq_reader_read(reading, bytes.data(), bytes.size(), &got), ZOQ_OK) << zoq_reader_error(reading);
  EXPECT_EQ(got, bytes.size());
  EXPECT_EQ(bytes, Sample(150000, 16));
  EXPECT_EQ(source.Status, ZOQ_ESTATE);
  EXPECT_EQ(source.OtherStatus, ZOQ_OK) << "another archive serves a read function";
  // Everything serves calls again once the read returned.
  std::string rest(3000, '\0');
  EXPECT_EQ(zoq_reader_read(second, rest.data(), rest.size(), &got), ZOQ_OK);
  EXPECT_EQ(rest, Sample(3000, 17));
  EXPECT_EQ(zoq_test(source.Archive, 1, nullptr), ZOQ_OK);
  zoq_reader_close(second);
  zoq_reader_close(reading);
  zoq_close(source.Archive);
  zoq_close(other);
}

INSTANTIATE_TEST_SUITE_P(Calls, ReaderCallback, ::testing::ValuesIn(kReaderReentries),
                         [](const ::testing::TestParamInfo<ReaderReentry>& info) {
                           return std::string(info.param.Call);
                         });
