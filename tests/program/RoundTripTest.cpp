// Files in with "a" and back out with "x", identical: methods 2 and 3 at
// every dictionary size on files of this machine (text, C source, an
// executable, already compressed data) and edge sizes, "t" saying Ok; and
// a real tree through "a -r -m0" with its bytes, times and read-only bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/ArchiveBytes.h"
#include "ConsoleText.h"
#include "support/LzTestSupport.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRealFileCap = 16 * 1024;

// The first `cap` bytes of the first of `paths` that exists and is not
// empty; a machine without one file uses the next.
std::string FirstFile(const std::vector<fs::path>& paths, std::size_t cap = kRealFileCap) {
  for (const fs::path& path : paths) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) == 0) continue;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > cap) bytes.resize(cap);
    return bytes;
  }
  return {};
}

// A gzip file from the documentation tree, else a compressed archive of the
// project's own samples.
std::string CompressedFile() {
  std::vector<fs::path> paths = {"/usr/share/doc/gzip/changelog.gz", "/usr/share/doc/dbus-daemon/NEWS.gz"};
  std::error_code error;
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc", error);
       !error && it != fs::recursive_directory_iterator() && found.size() < 200; it.increment(error))
    if (it->path().extension() == ".gz" && it->is_regular_file(error)) found.push_back(it->path());
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    std::error_code e;
    return fs::file_size(a, e) > fs::file_size(b, e);
  });
  paths.insert(paths.end(), found.begin(), found.end());
  paths.push_back(fs::path(ZOQ_SOURCE_DIR) / "tests" / "sample_archives" / "samples" / "m2-d1024.zoq");
  return FirstFile(paths);
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// `size` bytes cut from `text`, repeated as often as needed.
std::string Cut(const std::string& text, std::size_t size) {
  std::string out;
  while (out.size() < size) out += text.substr(0, size - out.size());
  return out;
}

Bytes Runs(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    const std::size_t length = rng() % 4 == 0 ? 252 + rng() % 2000 : 1 + rng() % 300;
    bytes.insert(bytes.end(), length, static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() : 'a' + rng() % 3));
  }
  bytes.resize(size);
  return bytes;
}

struct InputFile {
  std::string Name;
  std::string Bytes;
  bool MustShrink;  // the requested method must be the one kept
};

// Inputs of the machine and of the project, then the sizes around the
// look-ahead (252, 300) and the coder's blocks (61440).
const std::vector<InputFile>& Inputs() {
  static const std::vector<InputFile> inputs = [] {
    const fs::path source(ZOQ_SOURCE_DIR);
    const std::string text = FirstFile({"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                                        "/usr/share/common-licenses/GPL-2", source / "CMakeLists.txt"});
    std::vector<InputFile> files = {
        {"LICENSE.TXT", text, true},
        {"HEADER.H", FirstFile({"/usr/include/stdio.h", "/usr/include/unistd.h", source / "src/lz/LzParser.h"}), true},
        {"ENCODER.CPP", FirstFile({source / "src/lz/BytePatriciaMatchFinder.cpp"}), true},
        {"PROGRAM.EXE", FirstFile({"/bin/ls", "/usr/bin/env", "/bin/true", Zoq32Binary()}), false},
        {"PACKED.GZ", CompressedFile(), false},
        {"EMPTY.BIN", "", false},
        {"ONE.BIN", "x", false},
        {"RUNS.BIN", AsText(Runs(12000, 1)), true},
        {"RUN.BIN", std::string(8000, '\xA5'), true},
        {"T61440.TXT", Cut(text, 61440), true},
        {"T61441.TXT", Cut(text, 61441), true},
    };
    const std::pair<const char*, std::size_t> aroundTheLookAhead[] = {{"T251.TXT", 251}, {"T252.TXT", 252},
                                                                      {"T253.TXT", 253}, {"T299.TXT", 299},
                                                                      {"T300.TXT", 300}, {"T301.TXT", 301}};
    for (const auto& [name, size] : aroundTheLookAhead) files.push_back({name, Cut(text, size), false});
    for (const InputFile& file : files) EXPECT_TRUE(file.Name == "EMPTY.BIN" || !file.Bytes.empty()) << file.Name;
    return files;
  }();
  return inputs;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Adds `files` with the method and dictionary size, tests and extracts the
// archive and compares every file.
void ExpectRoundTrip(const std::vector<InputFile>& files, std::uint32_t dict, std::uint32_t method) {
  TempDir dir;
  for (const InputFile& file : files) WriteFileBytes(dir.Path() / file.Name, file.Bytes);
  const RunResult add = RunZoq({"a", "ARC", "-m" + std::to_string(method), "-md" + std::to_string(dict)}, dir.Path());
  ASSERT_EQ(add.ExitCode, 0) << add.Out;

  const std::map<std::string, StoredItem> items = ItemsOf(ReadFileBytes(dir.Path() / "ARC.ZOQ"));
  ASSERT_EQ(items.size(), files.size());
  for (const InputFile& file : files) {
    const StoredItem& item = items.at(file.Name);
    EXPECT_EQ(item.OriginalSize, file.Bytes.size()) << file.Name;
    if (file.MustShrink) {
      EXPECT_EQ(item.Method, method) << file.Name;
      EXPECT_EQ(item.DictSizeKb, dict) << file.Name;
    }
  }

  const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 0) << test.Out;
  EXPECT_EQ(Count(test.Out, "  Ok\n"), files.size()) << test.Out;

  const RunResult extract = RunZoq({"x", "ARC", "-oout"}, dir.Path());
  ASSERT_EQ(extract.ExitCode, 0) << extract.Out;
  for (const InputFile& file : files)
    EXPECT_TRUE(ReadFileBytes(dir.Path() / "out" / file.Name) == file.Bytes) << file.Name;
}

using DictAndMethod = std::tuple<std::uint32_t, std::uint32_t>;

std::string Label(const ::testing::TestParamInfo<DictAndMethod>& info) {
  return "Dict" + std::to_string(std::get<0>(info.param)) + "Method" + std::to_string(std::get<1>(info.param));
}

class LzBinaryRoundTrip : public ::testing::TestWithParam<DictAndMethod> {};

TEST_P(LzBinaryRoundTrip, RealFilesAndEdgeSizesComeBackIdentical) {
  ExpectRoundTrip(Inputs(), std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// Text with a long run of one byte every 40 KB; for method 3 summed up byte
// by byte, so that its differences are that text.
Bytes TextAndRuns(std::size_t size, std::uint32_t seed, bool summed) {
  Bytes bytes = TextLike(size, seed, 4000);
  for (std::size_t at = 1000; at + 3000 < size; at += 40000)
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 600 + at % 2000, static_cast<std::uint8_t>(at));
  std::uint8_t sum = 0;
  if (summed)
    for (auto& b : bytes) b = sum = static_cast<std::uint8_t>(sum + b);
  return bytes;
}

// Longer than the dictionary by more than the 64 KB that the rings of the
// encoder's sliding window and of the decoder's window hold beyond it: the
// finder removes positions, both rings wrap, and the decoder's window
// flushes in pieces.
TEST_P(LzBinaryRoundTrip, InputLargerThanTheDictionaryComesBackIdentical) {
  const auto [dict, method] = GetParam();
  LzParams params;
  SetDictionarySize(dict, params);
  const Bytes bytes = TextAndRuns(params.WindowSize + 70000, dict, method == 3);
  ExpectRoundTrip({{"LARGE.BIN", AsText(bytes), true}}, dict, method);
}

INSTANTIATE_TEST_SUITE_P(AllSizes, LzBinaryRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kAllDictSizesKb), ::testing::Values(2u, 3u)), Label);

struct FileFacts {
  std::string Data;
  fs::file_time_type WriteTime;
  bool ReadOnly;
  bool operator==(const FileFacts&) const = default;
};

std::map<std::string, FileFacts> Snapshot(const fs::path& root, const std::string& skip) {
  std::map<std::string, FileFacts> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().filename() == skip) continue;
    const bool readOnly = (e.status().permissions() & fs::perms::owner_write) == fs::perms::none;
    files[fs::relative(e.path(), root).string()] = {ReadFileBytes(e.path()), e.last_write_time(), readOnly};
  }
  return files;
}

// Nested directories with a few hundred files: empty ones, one of three
// store blocks and one byte, read-only ones, names with spaces, and write
// times with sub-second parts (FILETIME keeps 100 ns).
void BuildTree(const fs::path& root) {
  std::mt19937 random(12345);
  const char* const directories[] = {"", "docs", "docs/old notes", "src", "src/lib", "src/lib/deep dir", "empty dir"};
  int n = 0;
  for (const char* d : directories) {
    fs::create_directories(root / d);
    for (int i = 0; i < 45; ++i, ++n) {
      std::string name =
          "file" + std::to_string(n) + (i % 3 == 0 ? " with space" : "") + (i % 4 == 0 ? ".txt" : ".bin");
      if (std::string_view(d) == "empty dir") break;
      std::string data(random() % 3000, '\0');
      if (i % 9 == 0) data.clear();
      for (char& c : data) c = static_cast<char>(random());
      const fs::path path = root / d / name;
      WriteFileBytes(path, data);
      fs::last_write_time(path,
                          std::chrono::file_clock::from_sys(Utc(1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60) +
                                                            std::chrono::nanoseconds(100 * (random() % 10000000))));
      if (i % 7 == 3) fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    }
  }
  WriteFileBytes(root / "src/three blocks.bin", std::string(61440 * 2 + 1, 'x') + "");
  fs::last_write_time(root / "src/three blocks.bin", std::chrono::file_clock::from_sys(Utc(2024, 2, 29, 23, 59)));
}

TEST(StoredRoundTrip, ATreeComesBackIdentical) {
  TempDir dir;
  const fs::path source = dir.Path() / "source";
  const fs::path target = dir.Path() / "target";
  BuildTree(source);
  fs::create_directories(target);
  const std::map<std::string, FileFacts> before = Snapshot(source, "");
  ASSERT_GT(before.size(), 250u);

  const RunResult a = RunZoq({"a", "-r", "-m0", "ARC"}, source);
  ASSERT_EQ(a.ExitCode, 0) << a.Out;
  fs::rename(source / "ARC.ZOQ", target / "ARC.ZOQ");

  const RunResult t = RunZoq({"t", "ARC"}, target);
  EXPECT_EQ(t.ExitCode, 0);
  std::size_t oks = 0;
  for (std::size_t at = 0; (at = t.Out.find("  Ok\n", at)) != std::string::npos; ++at) ++oks;
  EXPECT_EQ(oks, before.size());
  EXPECT_NE(t.Out.find(ReportLine("Testing src\\three blocks.bin") + kColumnReturn + SizeColumn(122881) +
                       SizeColumn(122881) + ExtractProgress(122881) + "  Ok\n"),
            std::string::npos);

  const RunResult x = RunZoq({"x", "ARC"}, target);
  EXPECT_EQ(x.ExitCode, 0);
  const std::map<std::string, FileFacts> after = Snapshot(target, "ARC.ZOQ");
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, facts] : before) {
    const auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name;
    EXPECT_EQ(it->second.Data, facts.Data) << name;
    EXPECT_EQ(it->second.WriteTime, facts.WriteTime) << name;
    EXPECT_EQ(it->second.ReadOnly, facts.ReadOnly) << name;
  }
}

}  // namespace
