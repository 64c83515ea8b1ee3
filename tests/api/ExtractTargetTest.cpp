// What the library's extraction below a directory meets at its targets, as a
// caller sees it through the C interface: names too long for a path here,
// another program's lock on a file that an item replaces, and the order in
// which an old file is replaced (traced in a child process).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "support/TracedRun.h"
#include "support/HeldLock.h"
#include "zoq.h"

namespace fs = std::filesystem;

namespace {

// Stored items of the given names and contents.
std::string StoredArchive(const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<Item> built;
  for (const auto& [name, data] : items) {
    const Bytes bytes(data.begin(), data.end());
    built.push_back({name, 0, 0, bytes, bytes});
  }
  return BuildArchive(built);
}

// An open archive, closed at the end of the scope.
struct Archive {
  explicit Archive(const fs::path& path) { Status = zoq_open(path.c_str(), &Handle); }
  ~Archive() { zoq_close(Handle); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  int Status = -1;
  zoq_archive* Handle = nullptr;
};

}  // namespace

// A name whose path below the directory would be too long is refused before
// anything is made, and the next item is extracted as ever.
TEST(LongName, IsRefusedBeforeAnythingIsMade) {
  std::string levels = "d";
  for (int i = 1; i < 30000; ++i) levels += "\\d";
  std::string wide;  // 17 levels of 250 bytes: 4266 bytes
  for (char letter = 'a'; letter < 'a' + 17; ++letter)
    wide += std::string(wide.empty() ? 0 : 1, '\\') + std::string(250, letter);
  const struct {
    const char* Label;
    std::string Name;
  } cases[] = {
      {"30,000 levels", levels + "\\f.txt"},
      {"beyond PATH_MAX", wide},
      {"a level of 256 bytes", "d\\" + std::string(256, 'f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    WriteFileBytes(dir.Path() / "ARC.ZOQ", StoredArchive({{c.Name, "deep"}, {"ok.txt", "ok"}}));
    fs::create_directory(dir.Path() / "out");
    Archive archive(dir.Path() / "ARC.ZOQ");
    ASSERT_EQ(archive.Status, ZOQ_OK);
    const std::string out = (dir.Path() / "out").string();
    EXPECT_EQ(zoq_extract(archive.Handle, 0, out.c_str(), nullptr, 0), ZOQ_EUNSAFE_NAME);
    EXPECT_EQ(std::string(zoq_archive_error(archive.Handle)), c.Name + ": name too long");
    EXPECT_TRUE(fs::is_empty(dir.Path() / "out"));
    EXPECT_EQ(zoq_extract(archive.Handle, 1, out.c_str(), nullptr, 0), ZOQ_OK);
    EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "ok.txt"), "ok");
  }
}

// The new file takes the name by a rename and the old file's data is never
// written, so a lock on the old file is not the library's to honour.
TEST(LockedTarget, IsReplacedWhateverTheLock) {
  for (const int operation : {LOCK_EX, LOCK_SH}) {
    SCOPED_TRACE(operation == LOCK_EX ? "exclusive" : "shared");
    TempDir dir;
    WriteFileBytes(dir.Path() / "ARC.ZOQ", StoredArchive({{"f1.txt", "one"}, {"f2.txt", "two"}}));
    fs::create_directory(dir.Path() / "out");
    WriteFileBytes(dir.Path() / "out" / "f1.txt", "the old first file");
    const HeldLock held(dir.Path() / "out" / "f1.txt", operation);
    ASSERT_TRUE(held.Locked);
    Archive archive(dir.Path() / "ARC.ZOQ");
    ASSERT_EQ(archive.Status, ZOQ_OK);
    const std::string out = (dir.Path() / "out").string();
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_EQ(zoq_extract(archive.Handle, i, out.c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE), ZOQ_OK)
          << zoq_archive_error(archive.Handle);
    EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "f1.txt"), "one");
    EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "f2.txt"), "two");
  }
}

// With the old file's lock no longer asked, the archive being read is still
// never replaced by one of its own items, which bears its name.
TEST(LockedTarget, TheArchiveBeingReadIsNotReplacedByItsItem) {
  TempDir dir;
  const std::string archive = StoredArchive({{"ARC.ZOQ", "an item, not the archive"}});
  WriteFileBytes(dir.Path() / "ARC.ZOQ", archive);
  Archive opened(dir.Path() / "ARC.ZOQ");
  ASSERT_EQ(opened.Status, ZOQ_OK);
  EXPECT_EQ(zoq_extract(opened.Handle, 0, dir.Path().c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE), ZOQ_EIO);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "ARC.ZOQ"), archive);
}

// A new file replaces an old one only once its data is on the disk; a file
// that takes a free name goes without the wait.
TEST(ReplacedTarget, IsSyncedBeforeTheRenameOnly) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "ARC.ZOQ", StoredArchive({{"old.txt", "replaces a file"}, {"new.txt", "a free name"}}));
  fs::create_directory(dir.Path() / "out");
  WriteFileBytes(dir.Path() / "out" / "old.txt", "the user's file");
  const std::string archivePath = (dir.Path() / "ARC.ZOQ").string();
  const std::string out = (dir.Path() / "out").string();
  const TracedRunResult r = RunTracedCall(
      [&] {
        zoq_archive* archive = nullptr;
        if (zoq_open(archivePath.c_str(), &archive) != ZOQ_OK) return 100;
        int status = ZOQ_OK;
        for (std::size_t i = 0; i < 2 && status == ZOQ_OK; ++i)
          status = zoq_extract(archive, i, out.c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE);
        zoq_close(archive);
        return status;
      },
      {});
  ASSERT_EQ(r.ExitCode, ZOQ_OK);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "old.txt"), "replaces a file");
  const std::vector<std::string>& calls = r.ChangeCalls;
  const auto replacing = std::find(calls.begin(), calls.end(), "rename old.txt");
  const auto taking = std::find(calls.begin(), calls.end(), "rename new.txt");
  ASSERT_TRUE(replacing != calls.begin() && replacing != calls.end());
  ASSERT_TRUE(taking != calls.begin() && taking != calls.end());
  EXPECT_EQ(*(replacing - 1), "sync");
  EXPECT_EQ(*(taking - 1), "write");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "sync"), 1);
}
