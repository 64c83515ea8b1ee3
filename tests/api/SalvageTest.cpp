// Opening damaged archives: by default a damaged item header fails the open;
// ZOQ_OPEN_PARTIAL keeps the items before it, as "zoq32 v" lists them, and
// ZOQ_OPEN_SALVAGE searches past it for the next good header and goes on,
// each stretch passed over reported as a damaged stretch.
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

// What one open gave, copied out so that it can be compared after the archive is closed. When the
// open fails only Status is set and the lists stay empty, so a test asserts Status before it
// compares them.
struct Opened {
  int Status = -1;
  std::vector<std::string> Names;
  std::vector<zoq_damage> Damage;
  std::vector<int> Tests;  // zoq_test of each item
};

// Opens the archive, tests each item, gathers the damage list and closes again. With `callbacks`
// the same bytes are served from memory instead of by path, so one set of expectations can be held
// against both ways in.
Opened OpenWith(const fs::path& path, int flags, bool callbacks = false) {
  Opened o;
  zoq_archive* a = nullptr;
  // Outlives the archive handle: the callbacks get its address and may be called until zoq_close
  // below.
  MemoryArchive memory{ReadFileBytes(path)};
  o.Status = callbacks ? zoq_open_callbacks_ex(MemoryArchive::Read, MemoryArchive::Seek, &memory, flags, &a)
                       : zoq_open_ex(path.c_str(), flags, &a);
  if (o.Status != ZOQ_OK) {
    // A failed open must hand out no handle, which is why returning here without zoq_close leaks
    // nothing.
    EXPECT_EQ(a, nullptr);
    return o;
  }
  for (std::size_t i = 0; i < zoq_count(a); ++i) {
    zoq_item item{};
    EXPECT_EQ(zoq_item_at(a, i, &item), ZOQ_OK);
    o.Names.push_back(item.name);
    o.Tests.push_back(zoq_test(a, i, nullptr));
  }
  for (std::size_t i = 0; i < zoq_damage_count(a); ++i) {
    zoq_damage d{};
    EXPECT_EQ(zoq_damage_at(a, i, &d), ZOQ_OK);
    o.Damage.push_back(d);
  }
  zoq_damage d{};
  // The count itself is the first index past the end and must be refused; for an undamaged archive
  // that is index 0.
  EXPECT_EQ(zoq_damage_at(a, zoq_damage_count(a), &d), ZOQ_EARG);
  zoq_close(a);
  return o;
}

}  // namespace

// Where the C struct is declared, so that the comparisons find them.
static bool operator==(const zoq_damage& a, const zoq_damage& b) { return a.offset == b.offset && a.size == b.size; }
// GoogleTest finds this by argument-dependent lookup, so a failed comparison shows stretches as
// {offset, size} instead of raw bytes.
static void PrintTo(const zoq_damage& d, std::ostream* out) { *out << "{" << d.offset << ", " << d.size << "}"; }

// The committed sample (tests/sample_archives): five.txt, four.txt with a
// damaged header, one.txt, three.txt with a damaged packed byte, two.txt.
TEST(Salvage, TheSampleDamagedInTheMiddle) {
  const fs::path sample = fs::path(ZOQ_SOURCE_DIR) / "tests/sample_archives/samples/damaged-middle.zoq";
  const std::string image = ReadFileBytes(sample);
  const std::vector<std::size_t> offsets = ItemOffsets(image);  // the walk's own offsets
  // offsets[1] and offsets[2] are read below, so the test has to stop here if the walk found
  // fewer.
  ASSERT_GE(offsets.size(), 3u);
  for (const bool callbacks : {false, true}) {
    SCOPED_TRACE(callbacks ? "callbacks" : "path");
    EXPECT_EQ(OpenWith(sample, 0, callbacks).Status, ZOQ_EBADHEADER);
    const Opened partial = OpenWith(sample, ZOQ_OPEN_PARTIAL, callbacks);
    ASSERT_EQ(partial.Status, ZOQ_OK);
    EXPECT_EQ(partial.Names, (std::vector<std::string>{"five.txt"}));
    // Without a search nothing after the bad header can be placed, so the single stretch runs from
    // the second item to the end of the file.
    EXPECT_EQ(partial.Damage, (std::vector<zoq_damage>{{offsets[1], image.size() - offsets[1]}}));
    const Opened salvage = OpenWith(sample, ZOQ_OPEN_SALVAGE, callbacks);
    ASSERT_EQ(salvage.Status, ZOQ_OK);
    EXPECT_EQ(salvage.Names, (std::vector<std::string>{"five.txt", "one.txt", "three.txt", "two.txt"}));
    // three.txt has a good header and only its data is bad: it is listed, fails its own test with
    // ZOQ_ECRC, and adds no damaged stretch.
    EXPECT_EQ(salvage.Tests, (std::vector<int>{ZOQ_OK, ZOQ_OK, ZOQ_ECRC, ZOQ_OK}));
    EXPECT_EQ(salvage.Damage, (std::vector<zoq_damage>{{offsets[1], offsets[2] - offsets[1]}}));
  }
  // What the program lists before it stops is what the partial open keeps.
  TempDir dir;
  fs::copy_file(sample, dir.Path() / "s.zoq");
  const RunResult list = RunZoq({"l", "s.zoq"}, dir.Path());
  EXPECT_EQ(list.ExitCode, 4);
  EXPECT_NE(list.Out.find("five.txt"), std::string::npos);
  EXPECT_EQ(list.Out.find("one.txt"), std::string::npos);
}

using Names = std::vector<std::string>;

// Damage made by the test from a good archive of four items.
struct SalvageCase {
  const char* What;
  // Changes the image; `at` holds the items' offsets.
  void (*Damage)(std::string& image, const std::vector<std::size_t>& at);
  std::vector<std::string> Partial;  // the names the partial open keeps
  std::vector<std::string> Salvaged;
  // The damaged stretches, as offsets of the image after the damage.
  std::vector<zoq_damage> (*Expected)(const std::string& image, const std::vector<std::size_t>& at);
};

class SalvageCases : public ::testing::TestWithParam<SalvageCase> {};

TEST_P(SalvageCases, KeepWhatComesBeforeAndFindWhatComesAfter) {
  const SalvageCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteItems(path, {{"a", TextSample(5000, 40), 2, 1024},
                    {"b", NoiseSample(3000, 41), 2, 1024},
                    {"c", TextSample(4000, 42), 1, 1024},
                    {"d", "dd", 0, 1024}});
  std::string image = ReadFileBytes(path);
  // Taken while the image is still good. After the damage these offsets are the undamaged
  // positions, so an Expected function has to allow for any bytes its case inserted or cut.
  const std::vector<std::size_t> at = ItemOffsets(image);
  c.Damage(image, at);
  WriteFileBytes(path, image);
  const std::vector<zoq_damage> stretches = c.Expected(image, at);
  const Opened partial = OpenWith(path, ZOQ_OPEN_PARTIAL);
  ASSERT_EQ(partial.Status, ZOQ_OK);
  EXPECT_EQ(partial.Names, c.Partial);
  // With both flags given the search wins: items after the damage are expected, not just those
  // before it.
  const Opened salvage = OpenWith(path, ZOQ_OPEN_SALVAGE | ZOQ_OPEN_PARTIAL);
  ASSERT_EQ(salvage.Status, ZOQ_OK);
  EXPECT_EQ(salvage.Names, c.Salvaged);
  EXPECT_EQ(salvage.Damage, stretches);
  // The cases harm headers, the space between items or the tail, so the data of every item that is
  // found must still be intact.
  for (const int t : salvage.Tests) EXPECT_EQ(t, ZOQ_OK);
  // However many headers are bad, the partial open reports one stretch, starting where the first
  // salvaged stretch starts. The size check does not stop the test, but at(0) throws on an empty
  // list instead of reading past it.
  if (!stretches.empty()) {
    EXPECT_EQ(partial.Damage.size(), 1u);
    EXPECT_EQ(partial.Damage.at(0).offset, stretches.at(0).offset);
    EXPECT_EQ(partial.Damage.at(0).offset + partial.Damage.at(0).size, image.size()) << "to the archive's end";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, SalvageCases,
    ::testing::Values(
        SalvageCase{"none", [](std::string&, const std::vector<std::size_t>&) {}, Names{"a", "b", "c", "d"},
                    Names{"a", "b", "c", "d"},
                    [](const std::string&, const std::vector<std::size_t>&) { return std::vector<zoq_damage>{}; }},
        SalvageCase{"the first header's CRC",
                    [](std::string& image, const std::vector<std::size_t>& at) { image[at[0]] ^= 1; }, Names{},
                    Names{"b", "c", "d"},
                    [](const std::string&, const std::vector<std::size_t>& at) {
                      // The search resumes at the second item, so exactly the first one is lost.
                      // The partial open still succeeds here, with no items.
                      return std::vector<zoq_damage>{{at[0], at[1] - at[0]}};
                    }},
        SalvageCase{"two headers in a row",
                    [](std::string& image, const std::vector<std::size_t>& at) {
                      image[at[1] + 20] ^= 1;
                      image[at[2] + 56] ^= 1;  // a name byte
                    },
                    Names{"a"}, Names{"a", "d"},
                    [](const std::string&, const std::vector<std::size_t>& at) {
                      // Neighbouring bad headers merge into one stretch, from "b" up to the good
                      // header of "d", rather than one stretch each.
                      return std::vector<zoq_damage>{{at[1], at[3] - at[1]}};
                    }},
        SalvageCase{
            "junk between two items",
            [](std::string& image, const std::vector<std::size_t>& at) { image.insert(at[2], NoiseSample(777, 43)); },
            Names{"a", "b"}, Names{"a", "b", "c", "d"},
            [](const std::string&, const std::vector<std::size_t>& at) {
              // Inserting moves only what follows, so the stretch starts at the old offset of "c"
              // and ends 777 bytes later, where "c" now begins.
              return std::vector<zoq_damage>{{at[2], 777}};
            }},
        SalvageCase{"cut in the last header",
                    [](std::string& image, const std::vector<std::size_t>& at) { image.resize(at[3] + 30); },
                    Names{"a", "b", "c"}, Names{"a", "b", "c"},
                    [](const std::string& image, const std::vector<std::size_t>& at) {
                      // `image` is already cut, so the stretch is the 30 bytes left of the last
                      // header. No header follows, hence both opens keep the same names.
                      return std::vector<zoq_damage>{{at[3], image.size() - at[3]}};
                    }}),
    [](const auto& info) {
      std::string name = info.param.What;
      // Test names may hold only letters, digits and underscores: "the first header's CRC" becomes
      // "the_first_header_s_CRC". Two cases must not end up with the same name.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Salvage, RefusesUnknownFlagsAndStillKnowsANonArchive) {
  TempDir dir;
  const fs::path path = dir.Path() / "text.zoq";
  WriteFileBytes(path, "no archive at all, but long enough to be searched for headers");
  zoq_archive* a = nullptr;
  EXPECT_EQ(zoq_open_ex(path.c_str(), 4, &a), ZOQ_EARG);
  // Finding no header at all is an error even when salvaging, not an archive with zero items and
  // one long stretch.
  EXPECT_EQ(zoq_open_ex(path.c_str(), ZOQ_OPEN_SALVAGE, &a), ZOQ_ENOTARCHIVE);
  EXPECT_EQ(a, nullptr);
}
