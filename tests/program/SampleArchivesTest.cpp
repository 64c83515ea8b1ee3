// The sample suite: every row of tests/sample_archives/README.md runs "l", "v", "t"
// and "x" on its sample archive through the binary. Each command must end
// with the row's exit code and print exactly the bytes of
// expected/<row>.txt, and "x" must leave exactly the files listed there
// (name, size, CRC-32, modification time) and nothing anywhere else.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "streams/Crc32.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSuite = fs::path(ZOQ_SOURCE_DIR) / "tests" / "sample_archives";
constexpr const char* kCommands[] = {"l", "v", "t", "x"};

struct SampleRow {
  std::string Row;
  std::string Sample;
  std::vector<std::string> Switches;
  int ExitCodes[4] = {};
};

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string Unquote(const std::string& cell) {
  const std::string t = Trim(cell);
  return t.size() >= 2 && t.front() == '`' && t.back() == '`' ? t.substr(1, t.size() - 2) : std::string();
}

// The table rows: | `row` | `sample` | `switches` | l | v | t | x | text |
std::vector<SampleRow> ReadRows() {
  std::vector<SampleRow> rows;
  std::ifstream in(kSuite / "README.md");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream cellsIn(line.substr(1));
    std::string cell;
    while (std::getline(cellsIn, cell, '|')) cells.push_back(cell);
    if (cells.size() < 8) continue;
    SampleRow row;
    row.Row = Unquote(cells[0]);
    row.Sample = Unquote(cells[1]);
    std::stringstream switches(Unquote(cells[2]));
    for (std::string s; switches >> s;) row.Switches.push_back(s);
    for (int i = 0; i < 4; ++i) row.ExitCodes[i] = std::stoi(Trim(cells[3 + i]));
    rows.push_back(row);
  }
  return rows;
}

// expected/<row>.txt: sections "#<name> <length>\n" followed by that many
// bytes (and a newline after the command sections).
std::map<std::string, std::string> ReadExpected(const std::string& row) {
  const std::string all = ReadFileBytes(kSuite / "expected" / (row + ".txt"));
  std::map<std::string, std::string> sections;
  std::size_t p = 0;
  while (p < all.size()) {
    const std::size_t eol = all.find('\n', p);
    if (all[p] != '#' || eol == std::string::npos) break;
    std::istringstream head(all.substr(p + 1, eol - p - 1));
    std::string name;
    std::size_t length = 0;
    head >> name >> length;
    sections[name] = all.substr(eol + 1, length);
    p = eol + 1 + length + (name == "tree" ? 0 : 1);
  }
  return sections;
}

// What "x" left: one line per directory and file, sorted, in the format of
// make_samples.py.
std::string Tree(const fs::path& root, const std::string& skip) {
  std::set<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      lines.insert("D " + rel + "\n");
      continue;
    }
    if (rel == skip) continue;
    const std::string content = ReadFileBytes(entry.path());
    Crc32 crc;
    crc.Update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %zu %08x %lld\n", content.size(), crc.GetDigest(),
                  static_cast<long long>(st.st_mtime));
    lines.insert("F " + rel + buffer);
  }
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

std::vector<std::string> Entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  return names;
}

class ArchiveSampleTest : public ::testing::TestWithParam<SampleRow> {};

TEST_P(ArchiveSampleTest, PrintsAndLeavesWhatTheReadmeSays) {
  const SampleRow& row = GetParam();
  const std::map<std::string, std::string> expected = ReadExpected(row.Row);
  ASSERT_EQ(expected.size(), 5u) << "expected/" << row.Row << ".txt is incomplete";

  TempDir dir;
  const fs::path up = dir.Path() / "up";
  const fs::path work = up / "work";
  fs::create_directories(work);
  const std::string archive = row.Sample + ".zoq";
  fs::copy_file(kSuite / "samples" / archive, work / archive);
  const bool etcHadIt = fs::exists("/etc/x");

  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> args = {kCommands[i], archive};
    args.insert(args.end(), row.Switches.begin(), row.Switches.end());
    const RunResult r = RunZoq(args, work);
    EXPECT_EQ(r.ExitCode, row.ExitCodes[i]) << kCommands[i] << " " << archive;
    EXPECT_EQ(r.Out, expected.at(kCommands[i])) << kCommands[i] << " " << archive;
  }
  EXPECT_EQ(Tree(work, archive), expected.at("tree"));
  // Nothing beside the extraction directory, nor at an absolute name.
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"up"});
  EXPECT_EQ(Entries(up), std::vector<std::string>{"work"});
  EXPECT_EQ(fs::exists("/etc/x"), etcHadIt);
  EXPECT_EQ(ReadFileBytes(work / archive), ReadFileBytes(kSuite / "samples" / archive))
      << "a read-only command changed the archive";
}

INSTANTIATE_TEST_SUITE_P(Readme, ArchiveSampleTest, ::testing::ValuesIn(ReadRows()),
                         [](const ::testing::TestParamInfo<SampleRow>& info) {
                           std::string name = info.param.Row;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Every sample file is used by some row, and the table is not empty.
TEST(ArchiveSampleSuite, EverySampleHasARow) {
  const std::vector<SampleRow> rows = ReadRows();
  ASSERT_GT(rows.size(), 40u);
  std::set<std::string> used;
  for (const SampleRow& row : rows) used.insert(row.Sample + ".zoq");
  for (const auto& entry : fs::directory_iterator(kSuite / "samples"))
    EXPECT_TRUE(used.count(entry.path().filename().string())) << entry.path().filename() << " has no row";
}

}  // namespace
