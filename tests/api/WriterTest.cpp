// The library's writer beyond single items: the same packed bytes as the
// program at every thread count (with the threads really at work), progress
// that may stop an item without leaving any of it behind, a commit whose
// failure can still be read, and archives written into the caller's own
// output that are byte for byte those written to a named file.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/LibrarySupport.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "zoq.h"

namespace fs = std::filesystem;
using namespace libtest;

namespace {

std::size_t ThreadsOfThisProcess() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// The packed data of item `index` of an archive image.
std::string PackedData(const std::string& image, std::size_t index) {
  const std::size_t item = ItemOffsets(image).at(index);
  return image.substr(item + 56 + GetLe(image, item + 54, 2), GetLe(image, item + kFieldPackedSize, 4));
}

struct Progress {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Calls;
  std::size_t MostThreads = 0;
  std::uint64_t StopAt = ~std::uint64_t{0};  // stop once done reaches this
  static int Report(void* user, std::uint64_t done, std::uint64_t total) {
    auto* p = static_cast<Progress*>(user);
    p->Calls.emplace_back(done, total);
    p->MostThreads = std::max(p->MostThreads, ThreadsOfThisProcess());
    return done >= p->StopAt ? 1 : 0;
  }
};

}  // namespace

// ------------------------------------------------ threads

class ParallelWriterThreads : public ::testing::TestWithParam<unsigned> {};

TEST_P(ParallelWriterThreads, GiveTheProgramsPackedBytesAndFindMatchesInChunks) {
  const unsigned threads = GetParam();
  TempDir dir;
  // Some 40 windows of a 16 KB dictionary: found in chunks from 2 threads on.
  const std::string bytes = TextSample(700000, 30);
  WriteFileBytes(dir.Path() / "f.txt", bytes);
  ASSERT_EQ(RunZoq({"a", "prog", "-md16", "f.txt"}, dir.Path()).ExitCode, 0);
  const fs::path libPath = dir.Path() / "lib.zoq";
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(libPath.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  ASSERT_EQ(zoq_writer_set_threads(w, threads), ZOQ_OK);
  EXPECT_EQ(zoq_writer_threads(w), threads);
  Progress progress;
  ASSERT_EQ(zoq_writer_set_progress(w, Progress::Report, &progress), ZOQ_OK);
  const std::size_t before = ThreadsOfThisProcess();
  ASSERT_EQ(zoq_add_file(w, (dir.Path() / "f.txt").c_str(), "f.txt", 2, 16), ZOQ_OK) << zoq_writer_error(w);
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  const std::string prog = ReadFileBytes(dir.Path() / "prog.ZOQ");
  const std::string lib = ReadFileBytes(libPath);
  EXPECT_EQ(PackedData(lib, 0), PackedData(prog, 0));
  EXPECT_EQ(lib, prog) << "the same file makes the same archive, header and all";
  // The caller's thread alone, or it and the finding workers.
  if (threads == 1) {
    EXPECT_EQ(progress.MostThreads, before);
  } else {
    EXPECT_GE(progress.MostThreads, before + threads);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, ParallelWriterThreads, ::testing::Values(1u, 2u, 4u));

TEST(WriterThreads, FollowTheProgramsRuleUnlessSet) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  ASSERT_EQ(setenv("ZOQ32_THREADS", "3", 1), 0);
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  EXPECT_EQ(zoq_writer_threads(w), 3u);
  EXPECT_EQ(zoq_writer_set_threads(w, 7), ZOQ_OK);
  EXPECT_EQ(zoq_writer_threads(w), 7u);
  EXPECT_EQ(zoq_writer_set_threads(w, 0), ZOQ_OK);
  EXPECT_EQ(zoq_writer_threads(w), 3u) << "0 is the program's rule again";
  EXPECT_EQ(zoq_writer_set_threads(w, 257), ZOQ_EARG);
  EXPECT_EQ(zoq_writer_threads(w), 3u);
  zoq_writer_abort(w);
  unsetenv("ZOQ32_THREADS");
}

// ------------------------------------------------ progress and stopping

TEST(WriterProgress, ReportsEachStepUpToTheItemsSize) {
  TempDir dir;
  const std::string bytes = TextSample(250000, 31);
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open((dir.Path() / "a.zoq").c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  Progress progress;
  ASSERT_EQ(zoq_writer_set_progress(w, Progress::Report, &progress), ZOQ_OK);
  ASSERT_EQ(zoq_add_memory(w, "t", bytes.data(), bytes.size(), 2, 1024, 0), ZOQ_OK);
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
  ASSERT_GE(progress.Calls.size(), 50u) << "a step is a hundredth of the item";
  for (std::size_t i = 0; i < progress.Calls.size(); ++i) {
    EXPECT_EQ(progress.Calls[i].second, bytes.size());
    if (i > 0) {
      EXPECT_GT(progress.Calls[i].first, progress.Calls[i - 1].first);
    }
  }
  EXPECT_EQ(progress.Calls.back().first, bytes.size());
}

// An item stopped half way leaves no byte in the archive: the items before
// and after it make a good archive, and an abort keeps the old one.
TEST(WriterProgress, AStoppedItemLeavesNothingBehind) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteItems(path, {{"old.txt", "the old archive", 0, 1024}});
  const std::string old = ReadFileBytes(path);
  const std::string large = NoiseSample(400000, 32);
  for (const bool commit : {false, true}) {
    zoq_writer* w = nullptr;
    ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
    ASSERT_EQ(zoq_add_memory(w, "first.txt", "first", 5, 2, 1024, 1700000000), ZOQ_OK);
    Progress progress;
    progress.StopAt = large.size() / 2;
    ASSERT_EQ(zoq_writer_set_progress(w, Progress::Report, &progress), ZOQ_OK);
    // Noise: method 2 writes about its size before the chain moves on.
    EXPECT_EQ(zoq_add_memory(w, "large.bin", large.data(), large.size(), 2, 1024, 0), ZOQ_ECALLBACK);
    EXPECT_NE(std::string(zoq_writer_error(w)), "");
    ASSERT_EQ(zoq_writer_set_progress(w, nullptr, nullptr), ZOQ_OK);
    ASSERT_EQ(zoq_add_memory(w, "last.txt", "last", 4, 0, 1024, 1700000000), ZOQ_OK);
    if (!commit) {
      zoq_writer_abort(w);
      EXPECT_EQ(ReadFileBytes(path), old);
      continue;
    }
    ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
    zoq_archive* a = nullptr;
    ASSERT_EQ(zoq_open(path.c_str(), &a), ZOQ_OK);
    ASSERT_EQ(zoq_count(a), 2u);
    zoq_item item{};
    ASSERT_EQ(zoq_item_at(a, 1, &item), ZOQ_OK);
    EXPECT_STREQ(item.name, "last.txt");
    zoq_close(a);
    EXPECT_EQ(RunZoq({"t", "arc.zoq"}, dir.Path()).ExitCode, 0);
  }
}

TEST(ExtractProgress, ReportsAndMayStopWithoutLeavingAFile) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  const std::string bytes = TextSample(300000, 33);
  WriteItems(path, {{"t.txt", bytes, 2, 64}});
  zoq_archive* a = nullptr;
  ASSERT_EQ(zoq_open(path.c_str(), &a), ZOQ_OK);
  Progress progress;
  ASSERT_EQ(zoq_set_progress(a, Progress::Report, &progress), ZOQ_OK);
  EXPECT_EQ(zoq_test(a, 0, nullptr), ZOQ_OK);
  ASSERT_FALSE(progress.Calls.empty());
  EXPECT_EQ(progress.Calls.back(), std::make_pair(std::uint64_t{bytes.size()}, std::uint64_t{bytes.size()}));
  progress.StopAt = bytes.size() / 3;
  EXPECT_EQ(zoq_test(a, 0, nullptr), ZOQ_ECALLBACK);
  const fs::path out = dir.Path() / "out";
  fs::create_directory(out);
  EXPECT_EQ(zoq_extract(a, 0, out.c_str(), nullptr, 0), ZOQ_ECALLBACK);
  EXPECT_TRUE(fs::is_empty(out)) << "no file, not even a temporary one";
  WriteFileBytes(out / "t.txt", "the user's file");
  EXPECT_EQ(zoq_extract(a, 0, out.c_str(), nullptr, ZOQ_EXTRACT_OVERWRITE), ZOQ_ECALLBACK);
  EXPECT_EQ(ReadFileBytes(out / "t.txt"), "the user's file");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  zoq_close(a);
}

// ------------------------------------------------ finishing

TEST(WriterFinish, KeepsTheHandleSoAFailedCommitCanBeRead) {
  TempDir dir;
  // A directory that holds a file stands at the archive's name: the new
  // archive cannot be renamed over it.
  const fs::path path = dir.Path() / "arc.zoq";
  fs::create_directories(path);
  WriteFileBytes(path / "inside", "x");
  zoq_writer* w = nullptr;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  ASSERT_EQ(zoq_add_memory(w, "a", "abc", 3, 0, 1024, 0), ZOQ_OK);
  EXPECT_EQ(zoq_writer_finish(w), ZOQ_EIO);
  EXPECT_NE(std::string(zoq_writer_error(w)).find("Can not rename"), std::string::npos) << zoq_writer_error(w);
  EXPECT_FALSE(fs::exists(dir.Path() / "arc.$$$")) << "the temporary archive goes at once";
  EXPECT_EQ(zoq_add_memory(w, "b", "abc", 3, 0, 1024, 0), ZOQ_ESTATE);
  EXPECT_EQ(zoq_writer_finish(w), ZOQ_ESTATE);
  zoq_writer_abort(w);
  EXPECT_EQ(ReadFileBytes(path / "inside"), "x");

  const fs::path good = dir.Path() / "good.zoq";
  ASSERT_EQ(zoq_writer_open(good.c_str(), ZOQ_CREATE, &w), ZOQ_OK);
  ASSERT_EQ(zoq_add_memory(w, "a", "abc", 3, 0, 1024, 0), ZOQ_OK);
  EXPECT_EQ(zoq_writer_finish(w), ZOQ_OK);
  EXPECT_STREQ(zoq_writer_error(w), "");
  zoq_writer_abort(w);
  EXPECT_EQ(RunZoq({"t", "good.zoq"}, dir.Path()).ExitCode, 0) << "an abort after a finish only frees";
}

// ------------------------------------------------ into the caller's output

namespace {

// A growable output with a position, as a file object has.
struct MemoryOutput {
  std::string Bytes;
  std::size_t Position = 0;
  int FailWritesAfter = -1;  // fail every write from this many on
  int Writes = 0;
  static int Write(void* user, const void* data, size_t size) {
    auto* m = static_cast<MemoryOutput*>(user);
    if (m->FailWritesAfter >= 0 && m->Writes >= m->FailWritesAfter) return 1;
    ++m->Writes;
    if (m->Bytes.size() < m->Position + size) m->Bytes.resize(m->Position + size);
    m->Bytes.replace(m->Position, size, static_cast<const char*>(data), size);
    m->Position += size;
    return 0;
  }
  static int64_t Seek(void* user, int64_t offset, int whence) {
    auto* m = static_cast<MemoryOutput*>(user);
    if (whence != 0 || offset < 0) return -1;
    m->Position = static_cast<std::size_t>(offset);
    return offset;
  }
  static int Truncate(void* user, uint64_t size) {
    auto* m = static_cast<MemoryOutput*>(user);
    m->Bytes.resize(std::min<std::size_t>(m->Bytes.size(), size));
    return 0;
  }
};

// Adds the same items (one of them stopped by the progress function) and
// commits; `open` makes the writer.
template <class Open>
void AddTheItems(Open open, const std::vector<MemoryItem>& items, const char* password) {
  zoq_writer* w = nullptr;
  ASSERT_EQ(open(&w), ZOQ_OK);
  ASSERT_EQ(zoq_writer_set_password(w, password), ZOQ_OK);
  for (const MemoryItem& item : items) {
    ASSERT_EQ(zoq_add_memory(w, item.Name.c_str(), item.Bytes.data(), item.Bytes.size(), item.Method, item.DictKb,
                             1700000000),
              ZOQ_OK);
    Progress stop;
    stop.StopAt = 20000;
    ASSERT_EQ(zoq_writer_set_progress(w, Progress::Report, &stop), ZOQ_OK);
    const std::string noise = NoiseSample(90000, 34);
    EXPECT_EQ(zoq_add_memory(w, "stopped", noise.data(), noise.size(), 2, 1024, 0), ZOQ_ECALLBACK);
    ASSERT_EQ(zoq_writer_set_progress(w, nullptr, nullptr), ZOQ_OK);
  }
  ASSERT_EQ(zoq_writer_commit(w), ZOQ_OK);
}

}  // namespace

TEST(CallbackWriter, WritesTheSameBytesAsIntoANamedArchive) {
  TempDir dir;
  const std::vector<MemoryItem> items = {{"text.txt", TextSample(200000, 35), 2, 64},
                                         {"noise.bin", NoiseSample(70000, 36), 2, 1024},  // the chain ends at 0
                                         {"small.txt", "small", 3, 16},
                                         {"sub\\empty", "", 2, 1024}};
  for (const char* password : {static_cast<const char*>(nullptr), "pw"}) {
    SCOPED_TRACE(password == nullptr ? "no password" : "password");
    const fs::path path = dir.Path() / "named.zoq";
    AddTheItems([&](zoq_writer** w) { return zoq_writer_open(path.c_str(), ZOQ_CREATE, w); }, items, password);
    MemoryOutput output;
    output.Bytes = std::string(300000, 'J');  // what the output held before is cut off
    AddTheItems(
        [&](zoq_writer** w) {
          return zoq_writer_open_callbacks(MemoryOutput::Write, MemoryOutput::Seek, MemoryOutput::Truncate, &output, w);
        },
        items, password);
    output.Bytes.resize(std::min(output.Bytes.size(), ReadFileBytes(path).size() + 1000));
    EXPECT_EQ(output.Bytes.substr(0, ReadFileBytes(path).size()), ReadFileBytes(path));
    EXPECT_EQ(output.Bytes.size(), ReadFileBytes(path).size()) << "nothing after the last item";
  }
}

TEST(CallbackWriter, AFailingOutputStopsTheWorkWithACallbackError) {
  MemoryOutput output;
  zoq_writer* w = nullptr;
  EXPECT_EQ(zoq_writer_open_callbacks(MemoryOutput::Write, MemoryOutput::Seek, nullptr, &output, &w), ZOQ_EARG);
  EXPECT_EQ(w, nullptr);
  output.FailWritesAfter = 0;
  EXPECT_EQ(zoq_writer_open_callbacks(MemoryOutput::Write, MemoryOutput::Seek, MemoryOutput::Truncate, &output, &w),
            ZOQ_ECALLBACK)
      << "the archive header cannot be written";
  output = MemoryOutput{};
  ASSERT_EQ(zoq_writer_open_callbacks(MemoryOutput::Write, MemoryOutput::Seek, MemoryOutput::Truncate, &output, &w),
            ZOQ_OK);
  output.FailWritesAfter = output.Writes + 2;
  const std::string bytes = TextSample(300000, 37);
  EXPECT_EQ(zoq_add_memory(w, "t", bytes.data(), bytes.size(), 2, 1024, 0), ZOQ_ECALLBACK);
  zoq_writer_abort(w);
}

// ------------------------------------------------ calls from inside the handle's own callbacks

namespace {

// What a progress function tried on its own handle, and what it got.
struct CallingBack {
  zoq_writer* Writer = nullptr;
  zoq_archive* Archive = nullptr;
  std::vector<int> Statuses;
  static int OnWriterProgress(void* user, std::uint64_t, std::uint64_t) {
    auto* c = static_cast<CallingBack*>(user);
    if (!c->Statuses.empty()) return 0;
    c->Statuses.push_back(zoq_add_memory(c->Writer, "inner", "x", 1, 0, 1024, 0));
    c->Statuses.push_back(zoq_writer_set_threads(c->Writer, 1));
    c->Statuses.push_back(zoq_writer_set_progress(c->Writer, nullptr, nullptr));
    c->Statuses.push_back(zoq_writer_finish(c->Writer));
    c->Statuses.push_back(zoq_writer_commit(c->Writer));
    zoq_writer_abort(c->Writer);  // does nothing from here
    return 0;
  }
  static int OnArchiveProgress(void* user, std::uint64_t, std::uint64_t) {
    auto* c = static_cast<CallingBack*>(user);
    if (!c->Statuses.empty()) return 0;
    c->Statuses.push_back(zoq_test(c->Archive, 0, nullptr));
    c->Statuses.push_back(zoq_set_progress(c->Archive, nullptr, nullptr));
    return 0;
  }
};

}  // namespace

TEST(CallingBack, TheHandleRefusesCallsFromItsOwnProgressFunction) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  const std::string bytes = TextSample(200000, 38);
  CallingBack writing;
  ASSERT_EQ(zoq_writer_open(path.c_str(), ZOQ_CREATE, &writing.Writer), ZOQ_OK);
  ASSERT_EQ(zoq_writer_set_progress(writing.Writer, CallingBack::OnWriterProgress, &writing), ZOQ_OK);
  const unsigned threads = zoq_writer_threads(writing.Writer);
  ASSERT_EQ(zoq_add_memory(writing.Writer, "t", bytes.data(), bytes.size(), 2, 1024, 0), ZOQ_OK)
      << "the running call goes on";
  EXPECT_EQ(writing.Statuses, std::vector<int>(5, ZOQ_ESTATE));
  EXPECT_EQ(zoq_writer_threads(writing.Writer), threads);
  ASSERT_EQ(zoq_writer_commit(writing.Writer), ZOQ_OK);

  CallingBack reading;
  ASSERT_EQ(zoq_open(path.c_str(), &reading.Archive), ZOQ_OK);
  ASSERT_EQ(zoq_count(reading.Archive), 1u) << "nothing was added from inside";
  ASSERT_EQ(zoq_set_progress(reading.Archive, CallingBack::OnArchiveProgress, &reading), ZOQ_OK);
  EXPECT_EQ(zoq_test(reading.Archive, 0, nullptr), ZOQ_OK);
  EXPECT_EQ(reading.Statuses, std::vector<int>(2, ZOQ_ESTATE));
  zoq_close(reading.Archive);
}
