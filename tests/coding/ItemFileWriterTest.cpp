// The file of an extracted item on its own: what has the name afterwards,
// for a good item, a failed one and one abandoned half-way, with and
// without a file there before; and the errors that name the target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "coding/ItemFileWriter.h"
#include "common/Exceptions.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// With Replace as the answer, Prepare reports Ready even when the name is taken, so what happens
// to the old file is left to ItemFileWriter.
class ReplacingHooks : public ItemTargetHooks {
 public:
  Answer OnTaken(std::string&) override { return Answer::Replace; }
};

// The result is a view into the string. A temporary passed straight into Write is fine, as it
// lives until the end of that full expression.
std::span<const std::uint8_t> BytesOf(const std::string& s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

class ItemFileWriterTest : public ::testing::Test {
 protected:
  std::string Target() const { return (dir.Path() / "f.txt").string(); }
  // Lists whatever is in the directory, so a working file left behind under another name fails the
  // comparison too.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
    return names;
  }
  TempDir dir;
};

// An item that ends with an error doesn't displace an old file, but its output is kept when the
// name was free. An abandoned item leaves nothing of its own in either case.
TEST_F(ItemFileWriterTest, TheNameIsTakenOnlyAsTheItemsOutcomeAllows) {
  enum class End { Good, Failed, Abandoned };
  const struct {
    const char* Label;
    bool OldFile;
    End How;
    const char* After;  // what the name holds afterwards; nullptr: nothing
  } cases[] = {
      {"good over a file", true, End::Good, "new bytes"},     {"good, no file", false, End::Good, "new bytes"},
      {"failed over a file", true, End::Failed, "old"},       {"failed, no file", false, End::Failed, "new bytes"},
      {"abandoned over a file", true, End::Abandoned, "old"}, {"abandoned, no file", false, End::Abandoned, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // The cases share one directory, so the file of the case before has to go first.
    fs::remove(Target());
    if (c.OldFile) WriteFileBytes(Target(), "old");
    ReplacingHooks hooks;
    ItemTarget target;
    ASSERT_EQ(target.Prepare("f.txt", dir.Path().string(), hooks), ItemTarget::Outcome::Ready);
    ItemHeader header;
    header.LastWriteTime = FileTime::FromValue(0x01D0000000000000ull);
    header.Attributes = 0x01;
    try {
      // The writer lives inside the try block: for an abandoned item the exception destroys it
      // without Finish, and its destructor has to leave the directory as the table says.
      ItemFileWriter file(target);
      file.Write(BytesOf("new "));
      file.Write(BytesOf("bytes"));
      if (c.How == End::Abandoned) throw std::runtime_error("the decoder failed");
      // Finish gets the result as well as the header, since the result decides whether an existing
      // file may be replaced.
      file.Finish(header, c.How == End::Good ? kResultOk : kResultCrcError);
    } catch (const std::runtime_error&) {
    }
    if (c.After == nullptr) {
      EXPECT_TRUE(Entries().empty());
      continue;
    }
    EXPECT_EQ(Entries(), std::set<std::string>{"f.txt"});
    EXPECT_EQ(ReadFileBytes(Target()), c.After);
    // The item's attributes came with its file: read-only.
    struct stat st {};
    ASSERT_EQ(stat(Target().c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others. New contents must have none of them
    // set, while the old file must still have at least one, which shows that a failed item's
    // attributes weren't put on it.
    EXPECT_EQ((st.st_mode & 0222) == 0, std::string(c.After) == "new bytes");
    // Write permission is given back so that later steps don't meet a read-only file.
    fs::permissions(Target(), fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(ItemFileWriterTest, AFileThatCannotBeMadeIsNamed) {
  // Prepare still says Ready here, because the hooks answer Replace; the error is expected from
  // the constructor of ItemFileWriter. The directory must remain as the sole entry afterwards.
  fs::create_directory(Target());  // a directory has the name
  ReplacingHooks hooks;
  ItemTarget target;
  ASSERT_EQ(target.Prepare("f.txt", dir.Path().string(), hooks), ItemTarget::Outcome::Ready);
  try {
    ItemFileWriter file(target);
    ADD_FAILURE() << "made";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, "Can not open " + dir.Path().string() + "\\f.txt");
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"f.txt"});
}

}  // namespace
