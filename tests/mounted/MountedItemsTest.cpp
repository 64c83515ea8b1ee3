// Items through a real mount: a large item read from its end, then back and
// forth; damaged items failing with EIO beside intact ones; garbled items
// refused without a password (EACCES), failing with a wrong one (EIO), read
// with the right one from the command line, a file or standard input; and
// hostile names kept out of sight.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mounted/MountSupport.h"
#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Bytes that no two windows of share: every offset's content is its own.
Bytes Numbered(std::size_t size, std::uint32_t seed) {
  Bytes bytes;
  bytes.reserve(size + 16);
  std::mt19937 rng(seed);
  while (bytes.size() < size) {
    const std::string word = std::to_string(rng() % 100000) + (rng() % 8 == 0 ? "\n" : " ");
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  bytes.resize(size);
  return bytes;
}

Item Stored(const std::string& name, const Bytes& bytes) { return Item{name, 0, 0, bytes, bytes}; }

std::string Text(const Bytes& bytes, std::size_t at = 0, std::size_t size = std::string::npos) {
  const std::size_t end = size == std::string::npos ? bytes.size() : std::min(bytes.size(), at + size);
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

class MountedItems : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(Point); }
  TempDir Dir;
  const fs::path Point = Dir.Path() / "mnt";
};

// Above the 16 MB up to which items are decoded whole: it streams.
TEST_F(MountedItems, ALargeItemReadsFromItsEndAndBackAndForth) {
  const Bytes big = Numbered((std::size_t{17} << 20) + 12345, 1);
  WriteFileBytes(Dir.Path() / "arc.ZOQ", BuildArchive({Stored("big.bin", big)}));
  RealMount mount(Dir.Path() / "arc.ZOQ", Point);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  const fs::path file = Point / "big.bin";
  EXPECT_EQ(ReadPathAt(file, static_cast<off_t>(big.size() - 100), 1000), Text(big, big.size() - 100));
  std::mt19937 rng(2);
  for (int i = 0; i < 20; ++i) {
    const std::size_t at = rng() % big.size();
    ASSERT_EQ(ReadPathAt(file, static_cast<off_t>(at), 70000), Text(big, at, 70000)) << "at " << at;
  }
  EXPECT_TRUE(ReadPath(file) == Text(big));
}

// With a cache of 4 MB items above 1 MB stream: an LZ item, read from its
// end, then from points behind it, where its checkpoints are.
TEST_F(MountedItems, AnLzItemStreamsWithASmallCache) {
  const Bytes text = Numbered(std::size_t{3} << 20, 3);
  WriteFileBytes(Dir.Path() / "text.txt", Text(text));
  ASSERT_EQ(RunZoq({"a", "arc", "text.txt", "-md64"}, Dir.Path()).ExitCode, 0);
  RealMount mount(Dir.Path() / "arc.ZOQ", Point, {"-o", "cache=4"});
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  const fs::path file = Point / "text.txt";
  EXPECT_EQ(ReadPathAt(file, static_cast<off_t>(text.size() - 10), 10), Text(text, text.size() - 10));
  for (const std::size_t at : {std::size_t{2500000}, std::size_t{10}, std::size_t{1500001}})
    EXPECT_EQ(ReadPathAt(file, static_cast<off_t>(at), 5000), Text(text, at, 5000)) << "at " << at;
}

TEST_F(MountedItems, DamagedItemsFailWithEioBesideIntactOnes) {
  const Bytes good = Numbered(5000, 4);
  Bytes damaged = Numbered(6000, 5);
  const Bytes big = Numbered((std::size_t{16} << 20) + 1, 6);
  std::vector<Item> items = {Stored("good1.txt", good), Stored("damaged.txt", damaged), Stored("big-damaged.bin", big),
                             Stored("good2.txt", good)};
  items[1].Packed[3000] ^= 0x20;  // the stored bytes no longer match the CRC
  items[2].Packed[10] ^= 0x20;
  WriteFileBytes(Dir.Path() / "arc.ZOQ", BuildArchive(items));
  RealMount mount(Dir.Path() / "arc.ZOQ", Point);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  EXPECT_EQ(ReadPath(Point / "good1.txt"), Text(good));
  EXPECT_EQ(ReadPathAt(Point / "damaged.txt", 0, 100), ErrnoText(EIO)) << "checked before its first byte";
  EXPECT_EQ(ReadPath(Point / "damaged.txt"), ErrnoText(EIO));
  EXPECT_EQ(ReadPath(Point / "good2.txt"), Text(good));
  // A large one gives its early bytes (the damage is found at the end) ...
  EXPECT_EQ(ReadPathAt(Point / "big-damaged.bin", 100000, 100), Text(big, 100000, 100));
  // ... and fails, at the latest, on the read that reaches its end.
  EXPECT_EQ(ReadPathAt(Point / "big-damaged.bin", static_cast<off_t>(big.size() - 1), 1), ErrnoText(EIO));
  EXPECT_EQ(ReadPath(Point / "big-damaged.bin"), ErrnoText(EIO));
}

class MountedGarbled : public MountedItems {
 protected:
  void SetUp() override {
    MountedItems::SetUp();
    Secret = Text(Numbered(30000, 7));
    WriteFileBytes(Dir.Path() / "secret.txt", Secret);
    WriteFileBytes(Dir.Path() / "open.txt", "for everyone\n");
    ASSERT_EQ(RunZoq({"a", "arc", "secret.txt", "-gTopSecret"}, Dir.Path()).ExitCode, 0);
    ASSERT_EQ(RunZoq({"a", "arc", "open.txt"}, Dir.Path()).ExitCode, 0);
    WriteFileBytes(Dir.Path() / "password.txt", "TopSecret\n");
  }
  std::string Secret;
};

struct PasswordCase {
  const char* What;
  std::vector<std::string> Args;
  std::string Input;  // standard input
  int SecretErrno;    // 0: the secret reads
};

class MountedPassword : public MountedGarbled, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(MountedPassword, GarbledItemsNeedTheRightOne) {
  const PasswordCase& c = GetParam();
  RealMount mount(Dir.Path() / "arc.ZOQ", Point, c.Args, c.Input);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  EXPECT_EQ(ReadPath(Point / "secret.txt"), c.SecretErrno == 0 ? Secret : ErrnoText(c.SecretErrno)) << c.What;
  EXPECT_EQ(ReadPath(Point / "open.txt"), "for everyone\n") << c.What << ": an item without the mark is as stored";
  // The password does not stay in the process list.
  EXPECT_EQ(CommandLineOf(mount.Server()).find("TopSecret"), std::string::npos) << CommandLineOf(mount.Server());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MountedPassword,
    ::testing::Values(PasswordCase{"none", {}, "", EACCES}, PasswordCase{"a wrong one", {"--password=Wrong"}, "", EIO},
                      PasswordCase{"on the command line", {"--password=TopSecret"}, "", 0},
                      PasswordCase{"from a file", {"--password-file=password.txt"}, "", 0},
                      PasswordCase{"from standard input", {"--password-file=-"}, "TopSecret\n", 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The server's peak resident memory (VmHWM), in KB.
long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Files open at once, each read a little in turns, hold no more decoders
// than the bound: 16 readers at the 1 MB dictionary (4.7 MB each, and a
// window of 1 MB) would take 91 MB, the 8 allowed 46.
TEST_F(MountedItems, ManyOpenFilesHoldNoMoreDecodersThanTheBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "resident memory under a sanitizer says nothing about the mount";
#endif
  // Above the 1 MB up to which a cache of 4 MB decodes items whole.
  const Bytes text = Numbered(1200000, 8);
  WriteFileBytes(Dir.Path() / "text.txt", Text(text));
  ASSERT_EQ(RunZoq({"a", "one", "text.txt"}, Dir.Path()).ExitCode, 0);
  const std::string one = ReadFileBytes(Dir.Path() / "one.ZOQ");
  const std::size_t nameLength = GetLe(one, 8 + 54, 2);
  const std::size_t packedSize = GetLe(one, 8 + 46, 4);
  ASSERT_EQ(GetLe(one, 8 + 8, 1), 2u);
  ASSERT_EQ(GetLe(one, 8 + 9, 2), 1024u);
  const Bytes packed(one.begin() + static_cast<std::ptrdiff_t>(8 + 56 + nameLength),
                     one.begin() + static_cast<std::ptrdiff_t>(8 + 56 + nameLength + packedSize));
  constexpr int kFiles = 16;
  std::vector<Item> items;
  for (int i = 0; i < kFiles; ++i) items.push_back(Item{"f" + std::to_string(i), 2, 1024, text, packed});
  WriteFileBytes(Dir.Path() / "arc.ZOQ", BuildArchive(items));
  RealMount mount(Dir.Path() / "arc.ZOQ", Point, {"-o", "cache=4"});
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  const long before = PeakKb(mount.Server());
  std::vector<int> fds;
  for (int i = 0; i < kFiles; ++i) fds.push_back(open((Point / ("f" + std::to_string(i))).c_str(), O_RDONLY));
  std::string buffer(65536, '\0');
  for (std::size_t round = 0; round < 3; ++round) {
    for (int i = 0; i < kFiles; ++i) {
      const off_t at = static_cast<off_t>(round * 200000);
      ASSERT_EQ(pread(fds[static_cast<std::size_t>(i)], buffer.data(), buffer.size(), at), 65536) << "file " << i;
      ASSERT_TRUE(buffer == Text(text, static_cast<std::size_t>(at), 65536)) << "file " << i;
    }
  }
  const long grown = PeakKb(mount.Server()) - before;
  for (const int fd : fds) close(fd);
  EXPECT_LT(grown, 52 * 1024) << "the server grew by " << grown << " KB";
}

TEST_F(MountedItems, HostileNamesAreNotShown) {
  const Bytes x = {'x'};
  std::vector<Item> items;
  for (const std::string& name : std::vector<std::string>{
           "/etc/evil", "\\abs", "..\\up", "a\\..\\..\\up", "C:drive", "s.txt:stream", std::string("nul\0x", 5),
           "\x1B[2Jclear", "line\nbreak", "dir\\", "dir\\ok.txt", "dir\\\\twice.txt", "dir\\.\\dot.txt", "ok.txt"})
    items.push_back(Stored(name, x));
  WriteFileBytes(Dir.Path() / "arc.ZOQ", BuildArchive(items));
  RealMount mount(Dir.Path() / "arc.ZOQ", Point);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  EXPECT_EQ(ListNames(Point), (std::vector<std::string>{"dir", "ok.txt"}));
  EXPECT_EQ(ListNames(Point / "dir"), (std::vector<std::string>{"dot.txt", "ok.txt", "twice.txt"}));
  EXPECT_EQ(ReadPath(Point / "dir" / "twice.txt"), "x");
  EXPECT_EQ(ReadPath(Point / ".." / "up"), ErrnoText(ENOENT));
  const RunResult find = RunProgram("/usr/bin/find", {"mnt"}, Dir.Path());
  EXPECT_EQ(find.Out, "mnt\nmnt/dir\nmnt/dir/dot.txt\nmnt/dir/ok.txt\nmnt/dir/twice.txt\nmnt/ok.txt\n");
}

}  // namespace
