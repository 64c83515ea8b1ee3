// Faults through the real binary: a run killed at every point of its work,
// a full disk, sources that change under the program, destinations in the
// way, two runs on one archive at once, and hostile item names. Whatever
// happens, the old archive stays byte for byte what it was (or, once the new
// one has taken its place, is the complete new one), and every failure ends
// with a message and a nonzero exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/TracedRun.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSamples = fs::path(ZOQ_SOURCE_DIR) / "tests" / "sample_archives" / "samples";

// Deterministic content; `text` compresses, the rest does not.
std::string Content(std::size_t size, unsigned seed, bool text) {
  std::string out;
  unsigned x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += text ? static_cast<char>("abcdefgh ijklmnop\n"[(x >> 16) % 18]) : static_cast<char>(x >> 23);
  }
  return out;
}

void MakeTree(const fs::path& dir) {
  fs::create_directories(dir / "sub");
  // Small: the LZ method is slow in the sanitizer build, and the kill test
  // runs it some hundred times.
  WriteFileBytes(dir / "a.txt", Content(700, 1, true));
  WriteFileBytes(dir / "b.bin", Content(300, 2, false));
  WriteFileBytes(dir / "sub" / "c.txt", Content(400, 3, true));
}

// The archive with every item's three times and header CRC cleared: files
// copied for a run get a new birth time, which the new items record.
std::string WithoutTimes(std::string archive) {
  std::size_t p = 8;
  while (p + 56 <= archive.size()) {
    const auto u16 = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(archive[at]) |
                                      static_cast<unsigned char>(archive[at + 1]) << 8);
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t next = p + u16(p + 6) + u32(p + 46);
    std::fill(archive.begin() + static_cast<std::ptrdiff_t>(p), archive.begin() + static_cast<std::ptrdiff_t>(p + 4),
              '\0');
    std::fill(archive.begin() + static_cast<std::ptrdiff_t>(p + 17),
              archive.begin() + static_cast<std::ptrdiff_t>(p + 41), '\0');
    p = next;
  }
  return archive;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------- kills

struct KillCase {
  const char* Label;
  bool OldArchive;                              // an archive exists before the run
  std::vector<std::string> Args;                // the run that is killed
  std::function<void(const fs::path&)> Change;  // what changes on disk before it
};

const KillCase kKillCases[] = {
    {"create", false, {"a", "ARC", "-r"}, [](const fs::path&) {}},
    {"update",
     true,
     {"a", "ARC", "-r"},
     [](const fs::path& d) {
       WriteFileBytes(d / "a.txt", Content(900, 4, true));
       WriteFileBytes(d / "new.txt", Content(300, 5, true));
     }},
    {"update stored",
     true,
     {"a", "ARC", "-m0", "new.txt"},
     [](const fs::path& d) { WriteFileBytes(d / "new.txt", Content(70000, 6, false)); }},
    {"delete", true, {"d", "ARC", "a.txt"}, [](const fs::path&) {}},
    {"delete all", true, {"d", "ARC"}, [](const fs::path&) {}},
};

// Each case's kill points are shared out among a few test instances, taking
// every kSlices-th point, so that each stays short in the sanitizer build.
constexpr int kSlices = 4;

class KillTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(KillTest, TheOldArchiveSurvivesAKillAtEveryChange) {
  const KillCase& c = kKillCases[std::get<0>(GetParam())];
  const int slice = std::get<1>(GetParam());
  TempDir root;
  // The directory as every run finds it: copied afresh for each.
  const fs::path start = root.Path() / "start";
  fs::create_directories(start);
  MakeTree(start);
  if (c.OldArchive) {
    ASSERT_EQ(RunZoq({"a", "ARC", "-r"}, start).ExitCode, 0);
  }
  c.Change(start);
  const std::string oldArchive = c.OldArchive ? ReadFileBytes(start / "ARC.ZOQ") : "";
  const auto prepare = [&](const std::string& name) {
    const fs::path dir = root.Path() / name;
    fs::copy(start, dir, fs::copy_options::recursive);
    return dir;
  };

  // An undisturbed run: how many changes it makes, and what it leaves.
  const fs::path reference = prepare("reference");
  const TracedRunResult full = RunTraced(Zoq32Binary(), c.Args, reference, {});
  ASSERT_EQ(full.ExitCode, 0) << full.Out;
  const bool finalExists = fs::exists(reference / "ARC.ZOQ");
  const std::string finalArchive = finalExists ? WithoutTimes(ReadFileBytes(reference / "ARC.ZOQ")) : "";
  ASSERT_GT(full.Changes, 3);
  RecordProperty("KillPoints", full.Changes);

  for (int k = 1 + slice; k <= full.Changes; k += kSlices) {
    SCOPED_TRACE("killed before change " + std::to_string(k) + " of " + std::to_string(full.Changes));
    const fs::path dir = prepare("run" + std::to_string(k));
    TracedRunOptions options;
    options.BeforeChange = [k](int change) { return change == k; };
    const TracedRunResult killed = RunTraced(Zoq32Binary(), c.Args, dir, options);
    ASSERT_TRUE(killed.Killed);

    const fs::path archive = dir / "ARC.ZOQ";
    bool done = false;  // the killed run had already put its result in place
    if (fs::exists(archive)) {
      const std::string now = ReadFileBytes(archive);
      const bool isOld = c.OldArchive && now == oldArchive;
      const bool isNew = finalExists && WithoutTimes(now) == finalArchive;
      EXPECT_TRUE(isOld || isNew) << "the archive is neither the old nor the new one";
      done = isNew && !isOld;
      if (done) {  // the old one is known to be readable
        const RunResult list = RunZoq({"l", "ARC"}, dir);
        EXPECT_EQ(list.ExitCode, 0) << list.Out;
      }
    } else {
      // Gone only when the run was to remove it, or there was none.
      EXPECT_TRUE(!c.OldArchive || !finalExists);
      done = c.OldArchive;
    }
    // Otherwise the same command again, undisturbed, ends as if nothing had
    // happened, whatever temporary file the killed one left behind.
    if (!done) {
      const RunResult again = RunZoq(c.Args, dir);
      EXPECT_EQ(again.ExitCode, 0) << again.Out;
      ASSERT_EQ(fs::exists(archive), finalExists);
      if (finalExists) {
        EXPECT_EQ(WithoutTimes(ReadFileBytes(archive)), finalArchive);
      }
    }
    fs::remove_all(dir);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KillTest,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kKillCases))),
                                            ::testing::Range(0, kSlices)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           std::string name = kKillCases[std::get<0>(info.param)].Label;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name + "_" + std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------- disk full

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeTree(dir.Path()); }
  fs::path P(const std::string& name) const { return dir.Path() / name; }
  TempDir dir;
};

TEST_F(FaultTest, DiskFullDuringAddKeepsTheOldArchive) {
  const struct {
    const char* Label;
    std::vector<std::string> Args;
    unsigned long long Limit;
  } cases[] = {
      {"while writing a new item", {"a", "ARC", "-m0"}, 6000},
      {"while copying the old items", {"a", "ARC", "-m0"}, 1000},
      {"in the archive header", {"a", "ARC", "-m0"}, 4},
      // The LZ coder holds all of this item's packed data until its end.
      {"in the last packed bytes of an LZ item", {"a", "ARC", "big.txt"}, 6000},
  };
  ASSERT_EQ(RunZoq({"a", "ARC", "-r"}, dir.Path()).ExitCode, 0);
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  WriteFileBytes(P("big.bin"), Content(20000, 7, false));
  WriteFileBytes(P("big.txt"), Content(40000, 10, true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TracedRunOptions options;
    options.FileSizeLimit = c.Limit;
    const TracedRunResult r = RunTraced(Zoq32Binary(), c.Args, dir.Path(), options);
    EXPECT_NE(r.ExitCode, 0) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not write ARC.ZOQ") || Contains(r.Out, "\nError:\nCan not open ARC.ZOQ"))
        << r.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
    EXPECT_EQ(RunZoq({"t", "ARC"}, dir.Path()).ExitCode, 0);
  }
}

// Every method: methods 0 and 1 write the file while they decode, the LZ
// methods (70000 bytes fit their window) only once the item is decoded.
TEST_F(FaultTest, DiskFullDuringExtractIsNamed) {
  WriteFileBytes(P("big.txt"), Content(70000, 8, true));
  for (const char* method : {"-m0", "-m1", "-m2", "-m3"}) {
    SCOPED_TRACE(method);
    fs::remove(P("ARC.ZOQ"));
    ASSERT_EQ(RunZoq({"a", "ARC", method, "big.txt"}, dir.Path()).ExitCode, 0);
    const RunResult list = RunZoq({"l", "ARC"}, dir.Path());
    ASSERT_TRUE(Contains(list.Out, std::string(" ") + method[2] + "\n")) << list.Out;
    const fs::path out = P("out");
    fs::remove_all(out);
    fs::create_directory(out);
    TracedRunOptions options;
    options.FileSizeLimit = 30000;
    const TracedRunResult r = RunTraced(Zoq32Binary(), {"x", "../ARC"}, out, options);
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not write big.txt")) << r.Out;
    EXPECT_FALSE(Contains(r.Out, "Ok")) << r.Out;
  }
}

// ---------------------------------------------------------------- sources

TEST_F(FaultTest, ASourceThatChangesBetweenScanAndReadEndsTheAdd) {
  const struct {
    const char* Label;
    std::function<void(const fs::path&)> Change;
    std::string Message;
  } cases[] = {
      {"removed", [](const fs::path& f) { fs::remove(f); }, "\nError:\nCan not open b.bin"},
      {"shrunk", [](const fs::path& f) { fs::resize_file(f, 500); }, "\nError:\nCan not read b.bin"},
      {"emptied", [](const fs::path& f) { fs::resize_file(f, 0); }, "\nError:\nCan not read b.bin"},
  };
  ASSERT_EQ(RunZoq({"a", "ARC", "a.txt"}, dir.Path()).ExitCode, 0);
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteFileBytes(P("b.bin"), Content(2000, 2, false));
    TracedRunOptions options;
    const fs::path source = P("b.bin");
    options.BeforeOpen = [&](const std::string& path) {
      if (path == "b.bin" && fs::exists(source)) c.Change(source);
    };
    const TracedRunResult r = RunTraced(Zoq32Binary(), {"a", "ARC", "*.*"}, dir.Path(), options);
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    EXPECT_TRUE(Contains(r.Out, c.Message)) << r.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
  }
}

// ---------------------------------------------------------------- destinations

TEST_F(FaultTest, ADirectoryThatCannotBeCreatedIsNamed) {
  ASSERT_EQ(RunZoq({"a", "ARC", "-r"}, dir.Path()).ExitCode, 0);
  const fs::path out = P("out");
  fs::create_directory(out);
  WriteFileBytes(out / "sub", "a file where the directory should go");
  const RunResult r = RunZoq({"x", "../ARC", "-y"}, out);
  EXPECT_EQ(r.ExitCode, 1) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not open sub\\c.txt")) << r.Out;
  EXPECT_EQ(ReadFileBytes(out / "sub"), "a file where the directory should go");
}

// An item that bears the archive's own name: replacing that file would throw
// away the archive while it is being read.
TEST_F(FaultTest, AnItemNamedLikeTheArchiveIsNotExtractedOverIt) {
  const fs::path src = P("src");
  fs::create_directory(src);
  WriteFileBytes(src / "ARC.ZOQ", "an item, not the archive\n");
  ASSERT_EQ(RunZoq({"a", "../ARC", "-m0", "ARC.ZOQ"}, src).ExitCode, 0);
  const std::string archive = ReadFileBytes(P("ARC.ZOQ"));
  const struct {
    const char* Label;
    std::vector<std::string> Args;
    std::string Input;
  } cases[] = {
      {"-y", {"x", "ARC", "-y"}, ""},
      {"answered yes", {"x", "ARC"}, "y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const RunResult r = RunZoq(c.Args, dir.Path(), c.Input);
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not open ARC.ZOQ")) << r.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), archive);
  }
}

// ---------------------------------------------------------------- two runs

TEST_F(FaultTest, ASecondRunOnABusyArchiveFailsAndTheFirstCompletes) {
  ASSERT_EQ(RunZoq({"a", "ARC", "-r"}, dir.Path()).ExitCode, 0);
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  WriteFileBytes(P("new.txt"), Content(600, 9, true));
  const std::vector<std::vector<std::string>> seconds = {
      {"a", "ARC", "-r"}, {"d", "ARC", "a.txt"}, {"t", "ARC"}, {"l", "ARC"}, {"x", "ARC", "-y", "-oOUT"}};
  std::vector<RunResult> results;
  TracedRunOptions options;
  // While the first run has its archive open and is writing the new one.
  options.BeforeChange = [&](int change) {
    if (change == 3) {
      for (const auto& args : seconds) results.push_back(RunZoq(args, dir.Path()));
      EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
    }
    return false;
  };
  const TracedRunResult first = RunTraced(Zoq32Binary(), {"a", "ARC", "-r"}, dir.Path(), options);
  EXPECT_EQ(first.ExitCode, 0) << first.Out;
  ASSERT_EQ(results.size(), seconds.size());
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    SCOPED_TRACE(seconds[i][0]);
    EXPECT_NE(results[i].ExitCode, 0) << results[i].Out;
    EXPECT_TRUE(Contains(results[i].Out, "\nError:\nCan not open ARC.ZOQ")) << results[i].Out;
  }
  const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 0) << test.Out;
  EXPECT_TRUE(Contains(test.Out, "Testing new.txt")) << test.Out;
  EXPECT_FALSE(fs::exists(P("OUT")));
}

// Two runs that both create the archive: the second must not take the
// first one's temporary file away (or put its own in place under it).
TEST_F(FaultTest, ASecondCreateOfTheSameArchiveFailsAndTheFirstCompletes) {
  std::vector<RunResult> results;
  TracedRunOptions options;
  // Once the first run has created its temporary archive and begun writing.
  options.BeforeChange = [&](int change) {
    if (change == 3) {
      results.push_back(RunZoq({"a", "ARC", "-r"}, dir.Path()));
      results.push_back(RunZoq({"a", "ARC", "-m0", "a.txt"}, dir.Path()));
    }
    return false;
  };
  const TracedRunResult first = RunTraced(Zoq32Binary(), {"a", "ARC", "-r"}, dir.Path(), options);
  EXPECT_EQ(first.ExitCode, 0) << first.Out;
  ASSERT_EQ(results.size(), 2u);
  for (const RunResult& second : results) {
    EXPECT_EQ(second.ExitCode, 8) << second.Out;
    EXPECT_TRUE(Contains(second.Out, "\nError:\nCan not open ARC.ZOQ")) << second.Out;
  }
  const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 0) << test.Out;
  EXPECT_TRUE(Contains(test.Out, "  3 file(s)")) << test.Out;
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// ---------------------------------------------------------------- names

// Item names that point outside, extracted every way: nothing appears
// anywhere but below the extraction directory.
TEST(HostileNames, NothingIsWrittenOutsideTheExtractionDirectory) {
  const char* samples[] = {"name-dotdot",    "name-backslash-abs", "name-drive", "name-slash-dotdot",
                           "name-slash-abs", "name-dir-dotdot",    "name-empty", "name-trailing-sep"};
  const std::vector<std::vector<std::string>> commands = {
      {"x", "S.ZOQ", "-y"}, {"e", "S.ZOQ", "-y"}, {"x", "S.ZOQ", "-y", "-oOUT"}, {"x", "S.ZOQ", "-y", "-oOUT\\"}};
  const bool etcHadIt = fs::exists("/etc/x");
  for (const char* sample : samples) {
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(sample) + " " + args[0] + (args.size() > 3 ? " " + args[3] : ""));
      TempDir root;
      const fs::path work = root.Path() / "up" / "work";
      fs::create_directories(work);
      fs::copy_file(kSamples / (std::string(sample) + ".zoq"), work / "S.ZOQ");
      const RunResult r = RunZoq(args, work);
      // 1 exactly when an item was skipped (and said so).
      EXPECT_EQ(r.ExitCode, r.Out.find("\nSkipping ") != std::string::npos ? 1 : 0) << r.Out;
      std::vector<std::string> outside;
      for (const auto& entry : fs::recursive_directory_iterator(root.Path())) {
        const std::string rel = fs::relative(entry.path(), root.Path()).generic_string();
        if (rel != "up" && rel != "up/work" && rel.rfind("up/work/", 0) != 0) outside.push_back(rel);
      }
      EXPECT_TRUE(outside.empty()) << outside.front();
      EXPECT_EQ(fs::exists("/etc/x"), etcHadIt);
    }
  }
}

}  // namespace
