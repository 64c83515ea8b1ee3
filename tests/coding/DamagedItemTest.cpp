// Items of every method with damaged data or inconsistent sizes (their
// header CRC made right again): decoding ends with a result or an error,
// never hangs, and never writes more than OriginalSize bytes. Each round
// extracts over the output of the round before, so a file that kept old
// bytes behind its new contents shows as too long.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "support/ArchiveSamples.h"
#include "archive/ArchiveWriter.h"
#include "common/Exceptions.h"
#include "common/RunSettings.h"
#include "coding/ItemCompressor.h"
#include "coding/ExtractToPath.h"
#include "coding/ItemExtractor.h"
#include "coding/ItemProgress.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace {

template <class Base>
class Quiet : public Base {
 public:
  using Base::Base;
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t) override {}
  void OnSetCompleted(std::uint32_t done) override { Last = done; }
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t total) override { return ProgressStep(total, 1000); }
  std::uint32_t Last = 0;
};

class DamagedItem : public ::testing::TestWithParam<std::uint8_t> {
 protected:
  void SetUp() override { saved = gRunSettings; }
  void TearDown() override { gRunSettings = saved; }
  std::string Path(const char* name) const { return (dir.Path() / name).string(); }

  TempDir dir;
  RunSettings saved;
};

TEST_P(DamagedItem, NeverOverrunsTheOriginalSize) {
  const std::uint8_t method = GetParam();
  gRunSettings.MethodChain = {method, 0, 0, 0};
  gRunSettings.MethodCount = method == 0 ? 1 : 2;
  gRunSettings.DictionarySize = 64;
  std::string data(20000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>("the quick brown fox "[i % 20] + i / 4000);
  WriteFileBytes(Path("src"), data);
  {
    ArchiveWriter writer;
    writer.Create(Path("ARC.ZOQ"), 0, "ARC.ZOQ");
    writer.SetItemName(Path("src"));
    writer.SetOriginalSize(static_cast<std::uint32_t>(data.size()));
    Quiet<ItemCompressor> compressor(writer, gRunSettings);
    compressor.CompressItem();
    writer.WriteItemHeader();
    writer.Close();
  }
  const std::string good = ReadFileBytes(Path("ARC.ZOQ"));
  ItemHeaderBytes bytes{};
  std::copy_n(good.begin() + kArchiveHeaderSize, kItemHeaderSize, bytes.begin());
  const ItemHeader header = ParseItemHeader(bytes);
  ASSERT_EQ(header.Method, method);
  const std::size_t dataStart = kArchiveHeaderSize + header.HeaderSize;

  std::mt19937 random(1000 + method);
  for (int round = 0; round < 24; ++round) {
    std::string damaged = good;
    const int kind = round % 4;
    if (kind == 0 || kind == 3) {
      for (int i = 0; i < 1 + round % 5; ++i)
        damaged[dataStart + random() % header.PackedSize] ^= static_cast<char>(1 + random() % 255);
    }
    if (kind == 1) damaged.resize(dataStart + random() % header.PackedSize);
    if (kind >= 2) {
      PatchItemHeader(damaged, kArchiveHeaderSize, [&](ItemHeader& h) {
        h.OriginalSize = static_cast<std::uint32_t>(random() % 200000);
        h.PackedSize = static_cast<std::uint32_t>(random() % (2 * header.PackedSize + 10));
      });
    }
    WriteFileBytes(Path("ARC.ZOQ"), damaged);
    // A failed item never replaces an existing file, so each round starts
    // without one.
    std::filesystem::remove(Path("out"));
    MaskList masks;
    masks.AddMask("*.*");
    ArchiveReader reader;
    reader.Open(masks, Path("ARC.ZOQ"));
    ASSERT_EQ(reader.NextItem(), 1);
    Quiet<ItemExtractor> extractor(reader, 0);
    int result = -1;
    try {
      result = ExtractItemTo(extractor, Path("out"));
    } catch (const TTMyException&) {
      result = -2;  // an error that ends the command is fine too
    }
    EXPECT_TRUE(result == 0 || result == 2 || result == -2) << "round " << round << " result " << result;
    const std::uintmax_t written = std::filesystem::exists(Path("out")) ? std::filesystem::file_size(Path("out")) : 0;
    EXPECT_LE(written, reader.OriginalSize()) << "round " << round;
    EXPECT_LE(extractor.Last, reader.OriginalSize()) << "round " << round;
    if (result == 0) {
      EXPECT_EQ(written, reader.OriginalSize()) << "round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, DamagedItem, ::testing::Values(0, 1, 2, 3));

}  // namespace
