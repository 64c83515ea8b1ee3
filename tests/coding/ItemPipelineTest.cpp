// One file through CompressItem into an archive and back out through
// ExtractItem, with the damage and the settings that change the outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/ArchiveItemStreams.h"
#include "archive/ArchiveReader.h"
#include "support/ArchiveSamples.h"
#include "archive/ArchiveWriter.h"
#include "common/Exceptions.h"
#include "common/RunSettings.h"
#include "platform/File.h"
#include "coding/ItemCompressor.h"
#include "coding/ExtractToPath.h"
#include "coding/ItemExtractor.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace {

// Wraps the compressor or the extractor, inheriting its constructors. The hooks do nothing except
// OnSetCompleted, which keeps the reported positions in order for the tests to compare.
template <class Base>
class Recorded : public Base {
 public:
  using Base::Base;
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t) override {}
  void OnSetCompleted(std::uint32_t done) override { Completed.push_back(done); }
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t) override { return 1000; }
  std::vector<std::uint32_t> Completed;
};
using TestCompressor = Recorded<ItemCompressor>;
using TestExtractor = Recorded<ItemExtractor>;

// Multiplying by 31 alone would repeat every 256 bytes, and blocks of 61440 bytes would all look
// alike. The second term adds one per 977 bytes: byte 0 is 0, while byte 61440 is 62, so swapped
// or repeated blocks show.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + i / 977);
  return s;
}

class ItemPipelineTest : public ::testing::Test {
 protected:
  // The settings are global to the test program, so they are saved here and put back in TearDown.
  // Tests start with a chain of method 0 alone unless they set another.
  void SetUp() override {
    saved = gRunSettings;
    gRunSettings.MethodChain = {0, 0, 0, 0};
    gRunSettings.MethodCount = 1;
  }
  void TearDown() override { gRunSettings = saved; }

  std::string Src() const { return (dir.Path() / "source file.bin").string(); }
  std::string Arc() const { return (dir.Path() / "ARC.ZOQ").string(); }
  std::string Out() const { return (dir.Path() / "out.bin").string(); }

  // Adds the source file as the archive's only item.
  std::vector<std::uint32_t> Add(std::uint32_t originalSize, std::string_view password = {}) {
    ArchiveWriter writer;
    writer.Create(Arc(), 0, Arc());
    if (!password.empty()) writer.SetPassword(password);
    writer.SetItemName(Src());
    writer.SetOriginalSize(originalSize);
    writer.SetAttributes(0x20);
    writer.SetLastWriteTime(FileTime::FromValue(0x01D0000000000000ull));
    TestCompressor compressor(writer, gRunSettings);
    EXPECT_EQ(compressor.CompressItem(), 0);
    writer.WriteItemHeader();
    writer.Close();
    return compressor.Completed;
  }

  struct Outcome {
    int Result;
    std::vector<std::uint32_t> Completed;
  };
  // Opens the archive afresh on each call, so one test can extract the same item several times
  // with different modes or passwords. A file left at Out() by an earlier call is replaced.
  Outcome Extract(std::uint32_t mode, std::string_view password = {}) {
    MaskList masks;
    masks.AddMask("*.*");
    ArchiveReader reader;
    reader.Open(masks, Arc());
    if (!password.empty()) reader.SetPassword(password);
    EXPECT_EQ(reader.NextItem(), 1);
    TestExtractor extractor(reader, mode);
    const int result = ExtractItemTo(extractor, Out());
    return {result, extractor.Completed};
  }

  // Reads the fixed part of the first item header, directly behind the archive header, from the
  // file on disk. Changes made by Patch are therefore seen.
  ItemHeader StoredHeader() const {
    const std::string image = ReadFileBytes(Arc());
    ItemHeaderBytes bytes{};
    std::copy_n(image.begin() + kArchiveHeaderSize, kItemHeaderSize, bytes.begin());
    return ParseItemHeader(bytes);
  }

  // Changes the first item header in the file. The helper makes the header checksum right again,
  // so the changed field decides the outcome and not a broken header.
  void Patch(const std::function<void(ItemHeader&)>& change) {
    std::string image = ReadFileBytes(Arc());
    PatchItemHeader(image, kArchiveHeaderSize, change);
    WriteFileBytes(Arc(), image);
  }

  TempDir dir;
  RunSettings saved;
};

TEST_F(ItemPipelineTest, AnEmptyFileIsStoredWithoutAnyCoderOrProgress) {
  WriteFileBytes(Src(), "");
  // Add returns the progress positions, so an empty vector means that progress was never reported.
  EXPECT_TRUE(Add(0).empty());
  const ItemHeader h = StoredHeader();
  EXPECT_EQ(h.Method, 0);
  EXPECT_EQ(h.PackedSize, 0u);
  EXPECT_EQ(h.FileCrc, 0u);
  EXPECT_EQ(h.DictSizeKb, 0);
  const Outcome o = Extract(0);
  EXPECT_EQ(o.Result, 0);
  EXPECT_TRUE(o.Completed.empty());
  EXPECT_EQ(ReadFileBytes(Out()), "");
}

TEST_F(ItemPipelineTest, StoredRoundTripOfThreeBlocks) {
  const std::string data = Pattern(61440 * 2 + 1);
  WriteFileBytes(Src(), data);
  // The size is 122881, two full blocks of 61440 and one byte more. Stored data is reported after
  // each block, although the progress step asked for is 1000.
  EXPECT_EQ(Add(static_cast<std::uint32_t>(data.size())), (std::vector<std::uint32_t>{61440, 122880, 122881}));
  const ItemHeader h = StoredHeader();
  EXPECT_EQ(h.Method, 0);
  EXPECT_EQ(h.PackedSize, data.size());
  EXPECT_EQ(h.FileCrc, CrcOf(data));
  // The packed data follows the archive header, the fixed item header and the name, which takes
  // exactly Src().size() bytes.
  EXPECT_EQ(ReadFileBytes(Arc()).substr(kArchiveHeaderSize + kItemHeaderSize + Src().size()), data);
  EXPECT_EQ(Extract(2).Result, 0);
  EXPECT_EQ(Extract(0).Result, 0);
  EXPECT_EQ(ReadFileBytes(Out()), data);
}

TEST_F(ItemPipelineTest, AFileNoMethodShrinksIsStoredWithoutTraceOfTheAttempts) {
  gRunSettings.MethodChain = {3, 2, 1, 0};
  gRunSettings.MethodCount = 4;
  std::string data(50000, '\0');
  std::uint32_t seed = 1;
  // A linear congruential generator gives the same bytes on each run. The top byte is taken
  // because the low bits of such a generator repeat after short periods.
  for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  WriteFileBytes(Src(), data);
  Add(50000);
  const ItemHeader h = StoredHeader();
  EXPECT_EQ(h.PackedSize, 50000u);
  // The exact archive size shows that no bytes of the rejected attempts stay behind the stored
  // data.
  EXPECT_EQ(ReadFileBytes(Arc()).size(), kArchiveHeaderSize + kItemHeaderSize + Src().size() + 50000);
  EXPECT_EQ(h.Method, 0);
  EXPECT_EQ(h.DictSizeKb, 0);
  EXPECT_EQ(Extract(0).Result, 0);
  EXPECT_EQ(ReadFileBytes(Out()), data);
}

TEST_F(ItemPipelineTest, APasswordChangesOnlyThePackedBytes) {
  const std::string data = Pattern(70000);
  WriteFileBytes(Src(), data);
  Add(70000, "Secret");
  const ItemHeader h = StoredHeader();
  EXPECT_EQ(h.ItemFlags, ITEM_FLAG_GARBLED);
  EXPECT_EQ(h.PackedSize, 70000u);
  // The checksum is that of the plain data, so unpacking with another password ends in a mismatch,
  // as the results below show.
  EXPECT_EQ(h.FileCrc, CrcOf(data));
  const std::string packed = ReadFileBytes(Arc()).substr(kArchiveHeaderSize + kItemHeaderSize + Src().size());
  ASSERT_EQ(packed.size(), data.size());
  // Each stored byte is XORed with the password, repeated from its start: bytes 0 and 6 both use
  // 'S'. Twelve bytes cover the six letters twice.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(packed[i], data[i] ^ "Secret"[i % 6]) << i;
  EXPECT_EQ(Extract(2, "Secret").Result, 0);
  // The password is case-sensitive. A wrong one and a missing one both give result 2, not an
  // exception.
  EXPECT_EQ(Extract(2, "secret").Result, 2);
  EXPECT_EQ(Extract(2).Result, 2);
}

TEST_F(ItemPipelineTest, ASourceThatCannotBeOpenedIsNamed) {
  try {
    // The source was never written, so opening it fails inside CompressItem and the exception
    // passes through Add.
    Add(10);
    ADD_FAILURE() << "no error";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, "Can not open " + Src());
  }
}

TEST_F(ItemPipelineTest, ASourceShorterThanItsSizeIsAnError) {
  WriteFileBytes(Src(), Pattern(1000));
  try {
    // The writer is told 5000 bytes while the file has 1000. The exact wording of the message is
    // left open; it has to contain the path.
    Add(5000);
    ADD_FAILURE() << "no error";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_NE(e.Message.find(Src()), std::string::npos) << e.Message;
  }
}

// One header change with the result expected from it, and whether decoding gets far enough to
// report progress.
struct HeaderOutcome {
  const char* Label;
  std::function<void(ItemHeader&)> Change;
  int Result;
  bool ProgressCalls;
};

// The parameter is an index into HeaderOutcomes(), so the range given at the instantiation must
// match the length of that table.
class ItemHeaderOutcome : public ItemPipelineTest, public ::testing::WithParamInterface<int> {};

const std::vector<HeaderOutcome>& HeaderOutcomes() {
  // Static, so the reference returned stays valid after the call.
  static const std::vector<HeaderOutcome> cases = {
      {"format version 2", [](ItemHeader& h) { h.FormatVersion = 2; }, 4, false},
      {"format version 4", [](ItemHeader& h) { h.FormatVersion = 4; }, 4, false},
      {"method 7", [](ItemHeader& h) { h.Method = 7; }, 4, false},
      {"wrong FileCrc", [](ItemHeader& h) { h.FileCrc ^= 1; }, 2, true},
      {"stored, packed smaller", [](ItemHeader& h) { h.OriginalSize += 1; }, 2, true},
      {"stored, packed larger", [](ItemHeader& h) { h.OriginalSize -= 1; }, 2, true},
  };
  return cases;
}

TEST_P(ItemHeaderOutcome, GivesItsResult) {
  const HeaderOutcome& c = HeaderOutcomes()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.Label);
  const std::string data = Pattern(30000);
  WriteFileBytes(Src(), data);
  Add(30000);
  Patch(c.Change);
  for (const std::uint32_t mode : {2u, 0u}) {
    const Outcome o = Extract(mode);
    EXPECT_EQ(o.Result, c.Result) << "mode " << mode;
    // Result 4 is given before any progress is reported, whereas result 2 comes after data has
    // been processed.
    EXPECT_EQ(!o.Completed.empty(), c.ProgressCalls) << "mode " << mode;
    if (!o.Completed.empty()) {
      // With OriginalSize lowered to 29999 and 30000 packed bytes, progress has to stop at 29999
      // or below.
      EXPECT_LE(o.Completed.back(), StoredHeader().OriginalSize);
    }
  }
  // The label selects the check, so a further case for a format version needs the same prefix.
  if (std::string_view(c.Label).starts_with("format")) {
    EXPECT_FALSE(std::filesystem::exists(Out()));
  } else {
    EXPECT_LE(ReadFileBytes(Out()).size(), StoredHeader().OriginalSize);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemHeaderOutcome, ::testing::Range(0, 6));

TEST_F(ItemPipelineTest, AnItemOfABadDictionarySizeRaises) {
  WriteFileBytes(Src(), Pattern(100));
  Add(100);
  // The stored item is relabelled as method 2 with a dictionary of 32 KB. That size is refused by
  // an exception, not by a result code.
  Patch([](ItemHeader& h) {
    h.Method = 2;
    h.DictSizeKb = 32;
  });
  try {
    Extract(2);
    ADD_FAILURE() << "no error";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, "Bad Dict Size");
  }
}

TEST_F(ItemPipelineTest, ADamagedItemKeepsItsFileAndTimes) {
  const std::string data = Pattern(30000);
  WriteFileBytes(Src(), data);
  Add(30000);
  std::string image = ReadFileBytes(Arc());
  // The item is stored and ends the archive, so this flips one bit within its data. The output
  // keeps its full length and differs in a single byte.
  image[image.size() - 100] ^= 0x10;
  WriteFileBytes(Arc(), image);
  EXPECT_EQ(Extract(0).Result, 2);
  const std::string out = ReadFileBytes(Out());
  ASSERT_EQ(out.size(), data.size());
  EXPECT_NE(out, data);
  const auto written = std::filesystem::last_write_time(Out());
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
          .count();
  // The stored time is local; the file gets its UTC equivalent.
  FileTime utc;
  ASSERT_TRUE(LocalToUtcFileTime(FileTime::FromValue(0x01D0000000000000ull), utc));
  // FileTime counts 100-nanosecond units from 1601. Dividing by 10000000 gives seconds, and
  // subtracting 11644473600 moves the origin to 1970.
  EXPECT_EQ(seconds, static_cast<long long>(utc.Value() / 10000000 - 11644473600ull));
}

}  // namespace

namespace {

// The first three fields are the settings and the kind of data; Method and DictSizeKb are what the
// item header must hold afterwards.
struct ChainCase {
  std::vector<std::uint8_t> Chain;
  std::uint16_t DictionarySize;
  bool Compressible;
  std::uint8_t Method;
  std::uint16_t DictSizeKb;
};

class MethodChain : public ItemPipelineTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(MethodChain, AcceptsTheFirstMethodThatShrinksTheFile) {
  const ChainCase& c = GetParam();
  gRunSettings.MethodChain = {0, 0, 0, 0};
  // The chain is copied over the front of four zeros, so it can hold at most four methods;
  // MethodCount says how many of them count.
  std::copy(c.Chain.begin(), c.Chain.end(), gRunSettings.MethodChain.begin());
  gRunSettings.MethodCount = static_cast<std::uint32_t>(c.Chain.size());
  gRunSettings.DictionarySize = c.DictionarySize;
  std::string data(40000, '\0');
  std::uint32_t seed = 7;
  // Compressible data repeats "abcabd"; the other kind comes from a generator and shrinks with
  // none of the methods tried.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = c.Compressible ? static_cast<char>("abcabd"[i % 6])
                             : static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  WriteFileBytes(Src(), data);
  Add(40000);
  const ItemHeader h = StoredHeader();
  EXPECT_EQ(h.Method, c.Method);
  EXPECT_EQ(h.DictSizeKb, c.DictSizeKb);
  EXPECT_EQ(h.FileCrc, CrcOf(data));
  EXPECT_EQ(ReadFileBytes(Arc()).size(), kArchiveHeaderSize + kItemHeaderSize + Src().size() + h.PackedSize);
  EXPECT_EQ(Extract(0).Result, 0);
  EXPECT_EQ(ReadFileBytes(Out()), data);
}

// The dictionary size is recorded only for the LZ methods: method 1 leaves 0 although 1024 was
// set. In the last case methods 2 and 1 both fail to shrink the data, and the stored item must not
// keep the 1024 of the first attempt.
INSTANTIATE_TEST_SUITE_P(Chains, MethodChain,
                         ::testing::Values(ChainCase{{0}, 1024, true, 0, 0}, ChainCase{{1, 0}, 1024, true, 1, 0},
                                           ChainCase{{2, 1, 0}, 64, true, 2, 64},
                                           ChainCase{{3, 2, 1, 0}, 2, true, 3, 2},
                                           ChainCase{{2, 1, 0}, 1024, false, 0, 0}));

}  // namespace
