// Who keeps whom out: an archive that is only read is locked shared, one
// that is being replaced exclusively, and a source file not at all. The
// other program here is this test, holding a flock of its own.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "safety/SafetyFixture.h"

namespace fs = std::filesystem;

namespace {

// A flock held by this process for the object's lifetime.
class HeldLock {
 public:
  HeldLock(const fs::path& file, int operation) : Fd(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    Locked = Fd >= 0 && flock(Fd, operation | LOCK_NB) == 0;
  }
  ~HeldLock() {
    if (Fd >= 0) close(Fd);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Locked = false;

 private:
  int Fd;
};

using Locks = SafetyTest;

TEST_F(Locks, ReadersShareAnArchiveThatChangersCannotTake) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  const HeldLock reader(P("ARC.ZOQ"), LOCK_SH);
  ASSERT_TRUE(reader.Locked);
  fs::create_directory(P("out"));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"l", "ARC"},
                                               {"v", "ARC"},
                                               {"t", "ARC"},
                                               {"x", "../ARC"},
                                               {"e", "../ARC", "-y"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunZoq(args, args[1] == "ARC" ? dir.Path() : P("out"));
    EXPECT_EQ(r.ExitCode, 0) << r.Out;
    EXPECT_FALSE(Contains(r.Out, "Error")) << r.Out;
  }
  EXPECT_EQ(ReadFileBytes(P("out") / "a.txt"), "alpha");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "-m0", "b.txt"}, {"d", "ARC", "a.txt"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunZoq(args, dir.Path());
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not open ARC.ZOQ")) << r.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
    EXPECT_FALSE(fs::exists(P("ARC.$$$")));
  }
}

// Another program's lock on a source file, shared or not, does not stop the
// add: the source is only read.
TEST_F(Locks, ALockOnASourceFileDoesNotStopTheAdd) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const HeldLock shared(P("b.txt"), LOCK_SH);
  const HeldLock exclusive(P("c.txt"), LOCK_EX);
  ASSERT_TRUE(shared.Locked && exclusive.Locked);
  const RunResult r = RunZoq({"a", "ARC", "-m0", "?.txt"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

}  // namespace
