// Items coded by worker threads through the real binary: for every thread
// count the run prints the same bytes, ends with the same exit code and
// leaves the same archive and files as the run with ZOQ32_THREADS=1, over the
// methods, the dictionary sizes, the fall-back chain, garbling, updates,
// empty and one-byte items, items on both sides of the size up to which the
// workers code an item, a tree, and failures in the middle of a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/TracedRun.h"

namespace fs = std::filesystem;

namespace {

// Up to this size an item is coded by a worker (coding/RunAhead.h).
constexpr std::size_t kWorkerItemLimit = std::size_t{4} << 20;

// The counts compared with the serial run; nothing stands for the variable
// unset (every usable processor).
const std::vector<std::optional<std::string>> kThreadCounts = {"2", "3", "8", std::nullopt};

// Deterministic content; `text` compresses, the rest does not.
std::string Content(std::size_t size, unsigned seed, bool text) {
  std::string out;
  out.reserve(size);
  unsigned x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += text ? static_cast<char>("abcdefgh ijklmnop\n"[(x >> 16) % 18]) : static_cast<char>(x >> 23);
  }
  return out;
}

// ZOQ32_THREADS for the runs started while it lives.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const std::optional<std::string>& value) {
    if (value) {
      setenv("ZOQ32_THREADS", value->c_str(), 1);
    } else {
      unsetenv("ZOQ32_THREADS");
    }
  }
  ~ThreadsVariable() { unsetenv("ZOQ32_THREADS"); }
  ThreadsVariable(const ThreadsVariable&) = delete;
  ThreadsVariable& operator=(const ThreadsVariable&) = delete;
};

// Size and hash: what tells two files apart in a failure message of a few
// bytes.
std::string Digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// Every file and directory below `root`: name, kind and permission bits, and
// for a file its modification time and a digest of its contents (a
// directory's time is the time of the run).
std::string Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(root)) return "(none)";
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::string line = std::to_string(st.st_mode);
    if (e.is_regular_file()) {
      line += ' ';
      line += std::to_string(st.st_mtime);
      line += ' ';
      line += Digest(ReadFileBytes(e.path()));
    }
    entries[fs::relative(e.path(), root).string()] = line;
  }
  std::string out;
  for (const auto& [name, line] : entries) out += name + ": " + line + "\n";
  return out;
}

struct Outcome {
  std::string Out;
  int ExitCode = -1;
  std::string State;  // the archive and files the run left
};

// Runs `run` with ZOQ32_THREADS=1, then with every count of kThreadCounts,
// and expects the same outcome from each.
void ExpectSameForEveryThreadCount(const std::function<Outcome()>& run) {
  Outcome serial;
  {
    ThreadsVariable one("1");
    serial = run();
  }
  for (const std::optional<std::string>& threads : kThreadCounts) {
    SCOPED_TRACE("ZOQ32_THREADS=" + threads.value_or("(unset)"));
    ThreadsVariable variable(threads);
    const Outcome parallel = run();
    EXPECT_EQ(parallel.Out, serial.Out);
    EXPECT_EQ(parallel.ExitCode, serial.ExitCode);
    EXPECT_EQ(parallel.State, serial.State);
  }
}

class ParallelItemsTest : public ::testing::Test {
 protected:
  fs::path P(const std::string& name) const { return dir.Path() / name; }
  fs::path Source() const { return P("src"); }
  fs::path Archive() const { return P("ARC.ZOQ"); }

  std::string ArchiveBytes() const { return fs::exists(Archive()) ? ReadFileBytes(Archive()) : "(none)"; }

  // "a ../ARC <args>" in the source directory, from no archive (or from
  // `start`, an archive to update).
  Outcome Add(const std::vector<std::string>& args, const std::optional<std::string>& start = std::nullopt) {
    fs::remove(Archive());
    if (start) WriteFileBytes(Archive(), *start);
    std::vector<std::string> line = {"a", "../ARC"};
    line.insert(line.end(), args.begin(), args.end());
    const RunResult r = RunZoq(line, Source());
    return {r.Out, r.ExitCode, Digest(ArchiveBytes()) + Snapshot(P("ARC.$$$"))};
  }

  // A command that reads the archive, run in a fresh directory "out".
  Outcome Read(const std::vector<std::string>& args, const std::string& input = {}) {
    fs::remove_all(P("out"));
    fs::create_directory(P("out"));
    std::vector<std::string> line = {args[0], "../ARC"};
    line.insert(line.end(), args.begin() + 1, args.end());
    const RunResult r = RunZoq(line, P("out"), input);
    return {r.Out, r.ExitCode, Snapshot(P("out"))};
  }

  // Makes the archive with one thread, then compares t, x and e.
  void ExpectSameReads(const std::vector<std::string>& addArgs, const std::vector<std::string>& readSwitches) {
    ThreadsVariable one("1");
    ASSERT_EQ(Add(addArgs).ExitCode, 0);
    for (const char* command : {"t", "x", "e"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command};
      args.insert(args.end(), readSwitches.begin(), readSwitches.end());
      ExpectSameForEveryThreadCount([&] { return Read(args); });
    }
  }

  // Small files of every kind, in two levels.
  void MakeTree() {
    fs::create_directories(Source() / "sub" / "deeper");
    WriteFileBytes(Source() / "empty.txt", "");
    WriteFileBytes(Source() / "one.txt", "x");
    WriteFileBytes(Source() / "noise.bin", Content(30000, 1, false));  // stored after every method failed
    for (unsigned i = 0; i < 12; ++i) {
      std::string name = "t";
      name += std::to_string(i);
      name += ".txt";
      WriteFileBytes(Source() / name, Content(500 + 3000 * i, 10 + i, true));
    }
    WriteFileBytes(Source() / "sub" / "c.txt", Content(40000, 3, true));
    WriteFileBytes(Source() / "sub" / "d.bin", Content(5000, 4, false));
    WriteFileBytes(Source() / "sub" / "deeper" / "e.txt", Content(2000, 5, true));
  }

  TempDir dir;
};

TEST_F(ParallelItemsTest, EveryMethodMakesTheSameArchiveAndOutput) {
  MakeTree();
  for (const char* method : {"-m0", "-m1", "-m2", "-m3"}) {
    SCOPED_TRACE(method);
    ExpectSameForEveryThreadCount([&] { return Add({"-r", method}); });
  }
}

TEST_F(ParallelItemsTest, EveryDictionarySizeMakesTheSameArchive) {
  WriteFileBytes(Source() / "a.txt", Content(20000, 1, true));
  fs::create_directories(Source());
  WriteFileBytes(Source() / "b.txt", Content(9000, 2, true));
  WriteFileBytes(Source() / "c.bin", Content(3000, 3, false));
  for (const char* size : {"-md2", "-md4", "-md8", "-md16", "-md64", "-md128", "-md256", "-md512", "-md1024"}) {
    SCOPED_TRACE(size);
    ExpectSameForEveryThreadCount([&] { return Add({size, "-m3"}); });
  }
}

TEST_F(ParallelItemsTest, GarbledItemsAreTheSame) {
  MakeTree();
  ExpectSameForEveryThreadCount([&] { return Add({"-r", "-gsecret"}); });
  ExpectSameReads({"-r", "-gsecret"}, {"-gsecret", "-y"});
  // The wrong password: the first item's CRC error ends every run alike.
  ExpectSameReads({"-r", "-gsecret"}, {"-gwrong"});
}

TEST_F(ParallelItemsTest, AnUpdateReplacesAndAppendsTheSame) {
  MakeTree();
  std::string old;
  {
    ThreadsVariable one("1");
    ASSERT_EQ(Add({"*.txt"}).ExitCode, 0);
    old = ArchiveBytes();
  }
  WriteFileBytes(Source() / "t3.txt", Content(7000, 99, true));
  WriteFileBytes(Source() / "new.txt", Content(12000, 98, true));
  ExpectSameForEveryThreadCount([&] { return Add({}, old); });
  ExpectSameForEveryThreadCount([&] { return Add({"-r"}, old); });
}

// Just below, at and just above the size up to which a worker codes an item,
// between small items: the large one is coded by the writer thread while the
// workers go on.
TEST_F(ParallelItemsTest, ItemsAroundTheWorkerLimitAreTheSame) {
  fs::create_directories(Source());
  WriteFileBytes(Source() / "a.txt", Content(3000, 1, true));
  WriteFileBytes(Source() / "b.bin", Content(kWorkerItemLimit - 1, 2, false));
  WriteFileBytes(Source() / "c.bin", Content(kWorkerItemLimit, 3, false));
  WriteFileBytes(Source() / "d.bin", Content(kWorkerItemLimit + 1, 4, false));
  WriteFileBytes(Source() / "e.txt", Content(3000, 5, true));
  ExpectSameForEveryThreadCount([&] { return Add({"-m0"}); });
  ExpectSameReads({"-m0"}, {"-y"});
}

TEST_F(ParallelItemsTest, TestAndExtractOfATreeAreTheSame) {
  MakeTree();
  ExpectSameReads({"-r"}, {"-y"});
  ExpectSameReads({"-r", "-m3", "-md64"}, {"-ocopy\\of"});
}

// The questions come in item order, each after the items before it are done;
// the answers lead to a replaced file, a new name, and a skipped item.
TEST_F(ParallelItemsTest, QuestionsAreAskedInOrder) {
  MakeTree();
  {
    ThreadsVariable one("1");
    ASSERT_EQ(Add({}).ExitCode, 0);
  }
  const auto run = [&] {
    fs::remove_all(P("out"));
    fs::create_directory(P("out"));
    // The files in the way, with one time for every run.
    for (const char* name : {"t1.txt", "t4.txt", "t7.txt", "NEW.TXT"}) {
      WriteFileBytes(P("out") / name, "old");
      fs::last_write_time(P("out") / name, fs::last_write_time(Source() / "one.txt"));
    }
    const RunResult r = RunZoq({"x", "../ARC"}, P("out"), "y\nn\ny\nNEW.TXT\nn\ny\nB.TXT\nn\nn\n");
    return Outcome{r.Out, r.ExitCode, Snapshot(P("out"))};
  };
  ExpectSameForEveryThreadCount(run);
}

// ------------------------------------------------------------ failures

// A damaged packed byte in the fifth item: "t" prints the first four and
// ends with the CRC error; "x" leaves the same files, the damaged one
// included.
TEST_F(ParallelItemsTest, ADamagedItemEndsTheRunAlike) {
  MakeTree();
  std::string image;
  {
    ThreadsVariable one("1");
    ASSERT_EQ(Add({}).ExitCode, 0);
    image = ArchiveBytes();
  }
  std::size_t p = 8;
  for (int item = 0; item < 4; ++item) {
    const auto u8 = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(image[at])); };
    p += (u8(p + 6) | u8(p + 7) << 8) + (u8(p + 46) | u8(p + 47) << 8 | u8(p + 48) << 16);
  }
  const std::size_t nameLength = static_cast<unsigned char>(image[p + 54]);
  image[p + 56 + nameLength + 3] ^= 0x55;
  WriteFileBytes(Archive(), image);
  for (const char* command : {"t", "x"}) {
    SCOPED_TRACE(command);
    ExpectSameForEveryThreadCount([&] {
      const Outcome o = Read({command, "-y"});
      EXPECT_EQ(o.ExitCode, 4) << o.Out;
      return o;
    });
  }
}

// A file that turns into a directory between the scan and its open, in the
// middle of the files: the items before it are printed, then the error; no
// archive is left.
TEST_F(ParallelItemsTest, ASourceThatCannotBeOpenedEndsTheAddAlike) {
  MakeTree();
  ExpectSameForEveryThreadCount([&] {
    WriteFileBytes(Source() / "t5.txt", Content(4000, 7, true));
    TracedRunOptions options;
    options.BeforeOpen = [&](const std::string& path) {
      if (path == "t5.txt" && fs::is_regular_file(Source() / "t5.txt")) {
        fs::remove(Source() / "t5.txt");
        fs::create_directory(Source() / "t5.txt");
      }
    };
    fs::remove(Archive());
    const TracedRunResult r = RunTraced(Zoq32Binary(), {"a", "../ARC"}, Source(), options);
    fs::remove(Source() / "t5.txt");
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    return Outcome{r.Out, r.ExitCode, Digest(ArchiveBytes()) + Snapshot(P("ARC.$$$"))};
  });
}

// A file of 4 GB or more in the middle of the scan (sparse): the run ends
// there, after the items before it.
TEST_F(ParallelItemsTest, AFileTooLargeEndsTheAddAlike) {
  MakeTree();
  {
    std::FILE* big = std::fopen((Source() / "t6.txt").c_str(), "w");
    ASSERT_NE(big, nullptr);
    std::fclose(big);
  }
  fs::resize_file(Source() / "t6.txt", (std::uintmax_t{1} << 32) + 10);
  ExpectSameForEveryThreadCount([&] {
    const Outcome o = Add({});
    EXPECT_EQ(o.ExitCode, 1) << o.Out;
    return o;
  });
}

// A full disk (a file size limit) part way through the archive, or through
// an extracted file.
TEST_F(ParallelItemsTest, AFullDiskEndsTheRunAlike) {
  MakeTree();
  for (const unsigned long long limit : {20000ull, 70000ull}) {
    SCOPED_TRACE(limit);
    ExpectSameForEveryThreadCount([&] {
      TracedRunOptions options;
      options.FileSizeLimit = limit;
      fs::remove(Archive());
      const TracedRunResult r = RunTraced(Zoq32Binary(), {"a", "../ARC", "-r", "-m1"}, Source(), options);
      EXPECT_EQ(r.ExitCode, 1) << r.Out;
      return Outcome{r.Out, r.ExitCode, Digest(ArchiveBytes()) + Snapshot(P("ARC.$$$"))};
    });
  }
  {
    ThreadsVariable one("1");
    ASSERT_EQ(Add({"-r", "-m1"}).ExitCode, 0);
  }
  ExpectSameForEveryThreadCount([&] {
    fs::remove_all(P("out"));
    fs::create_directory(P("out"));
    TracedRunOptions options;
    options.FileSizeLimit = 25000;
    const TracedRunResult r = RunTraced(Zoq32Binary(), {"x", "../ARC"}, P("out"), options);
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    return Outcome{r.Out, r.ExitCode, Snapshot(P("out"))};
  });
}

}  // namespace
