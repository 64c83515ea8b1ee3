// Coders that take their arrays and models from one ScratchShelf, item after
// item, as a worker's do: each item packs to the bytes of a fresh encoder
// and decodes to the bytes of a fresh decoder, whatever the items before it
// left in the kept blocks (a larger item of the same window, another
// dictionary size, another method, a damaged stream).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "lz/ScratchShelf.h"
#include "streams/MemoryStreams.h"
#include "support/LzTestSupport.h"

namespace {

struct Decoded {
  Bytes Data;
  bool Damaged = false;
};

Bytes PackWith(std::uint8_t method, const Bytes& input, const LzParams& params, ScratchShelf* shelf) {
  MemoryInStream in(input);
  MemoryOutStream out;
  {
    const auto size = static_cast<std::uint32_t>(input.size());
    EncoderStack encoder = MakeEncoder(method, in, size, out, params, nullptr, shelf);
    encoder.Coder->SizeLimit = size;
    if (size > 0) encoder.Coder->Code();
    encoder.Finish();
  }
  return out.Data;
}

// `packedSize` may claim fewer bytes than `packed` holds: the decoder then
// meets the end of its data early, as in an item whose header lies.
Decoded UnpackWith(std::uint8_t method, const Bytes& packed, std::uint32_t packedSize, std::uint32_t originalSize,
                   const LzParams& params, ScratchShelf* shelf) {
  MemoryInStream in(packed);
  CollectingOutStream out;
  Decoded decoded;
  {
    DecoderStack decoder = MakeDecoder(method, out, in, packedSize, originalSize, params, shelf);
    decoder.Coder->SizeLimit = originalSize;
    if (originalSize > 0) decoder.Coder->Code();
    decoder.Finish();
    decoded.Damaged = decoder.Coder->Damaged;
  }
  decoded.Data = out.Data;
  return decoded;
}

// Packed data with bytes changed in its second quarter and the packed size
// cut to three quarters.
struct Damage {
  Bytes Packed;
  std::uint32_t PackedSize = 0;
};
Damage Damaged(const Bytes& packed) {
  Damage damage{packed, static_cast<std::uint32_t>(packed.size() * 3 / 4)};
  for (std::size_t i = packed.size() / 4; i < packed.size() / 2; i += 7) damage.Packed[i] ^= 0x5A;
  return damage;
}

std::uint32_t WindowOf(std::uint32_t dictKb) { return LzParamsFor(dictKb).WindowSize; }

struct ShelfItem {
  std::string Name;
  std::uint8_t Method;
  std::uint32_t DictKb;
  Bytes Input;
  bool Damage = false;  // decode a damaged copy of its packed data
};

// In this order through one shelf: sizes just below, at and above the
// window, a small item after a large one of the same window (the blocks
// hold the large one's bytes), dictionary sizes in turn (more than the
// shelf keeps models for), method 1 and the stored method between, an empty
// item, and the items after a damaged one.
std::vector<ShelfItem> Items() {
  const std::uint32_t w2 = WindowOf(2);
  const std::uint32_t w64 = WindowOf(64);
  std::vector<ShelfItem> items;
  items.push_back({"TextOverTwoWindows2K", 2, 2, TextLike(2 * w2 + 7, 1)});
  items.push_back({"TextBelowWindow2K", 2, 2, TextLike(w2 - 1, 2)});
  items.push_back({"TextAtWindow2K", 2, 2, TextLike(w2, 3)});
  items.push_back({"TextPastWindow2K", 2, 2, TextLike(w2 + 1, 4)});
  items.push_back({"Text1M", 2, 1024, TextLike(300000, 5)});
  items.push_back({"SkewedAfterText1M", 2, 1024, RandomBytes(20000, 6, 3)});
  items.push_back({"DeltaPastWindow64K", 3, 64, TextLike(w64 + 1, 7)});
  items.push_back({"Method1", 1, 0, TextLike(50000, 8)});
  items.push_back({"DamagedText1M", 2, 1024, TextLike(120000, 9), true});
  items.push_back({"TextAfterDamaged1M", 2, 1024, TextLike(90000, 10)});
  items.push_back({"RandomBelowWindow64K", 2, 64, RandomBytes(w64 - 1, 11)});
  items.push_back({"DamagedDelta2K", 3, 2, TextLike(3 * w2, 12), true});
  items.push_back({"Empty", 2, 2, Bytes{}});
  items.push_back({"Stored", 0, 0, TextLike(1000, 13)});
  items.push_back({"OneByteAfterDamaged2K", 2, 2, Bytes{0x41}});
  items.push_back({"TextAgain1M", 2, 1024, TextLike(200000, 14)});
  return items;
}

TEST(ReusedShelf, CodersGiveTheBytesOfFreshOnesItemAfterItem) {
  ScratchShelf encoderShelf;
  ScratchShelf decoderShelf;
  for (const ShelfItem& item : Items()) {
    SCOPED_TRACE(item.Name);
    const LzParams params = UsesDictionary(item.Method) ? LzParamsFor(item.DictKb) : LzParams{};
    const Bytes fresh = PackWith(item.Method, item.Input, params, nullptr);
    const Bytes reused = PackWith(item.Method, item.Input, params, &encoderShelf);
    ASSERT_EQ(reused, fresh);

    const auto size = static_cast<std::uint32_t>(item.Input.size());
    if (item.Damage) {
      const Damage damage = Damaged(fresh);
      const Decoded alone = UnpackWith(item.Method, damage.Packed, damage.PackedSize, size, params, nullptr);
      const Decoded kept = UnpackWith(item.Method, damage.Packed, damage.PackedSize, size, params, &decoderShelf);
      EXPECT_EQ(kept.Data, alone.Data);
      EXPECT_EQ(kept.Damaged, alone.Damaged);
      EXPECT_NE(kept.Data, item.Input);
    } else {
      const Decoded kept =
          UnpackWith(item.Method, fresh, static_cast<std::uint32_t>(fresh.size()), size, params, &decoderShelf);
      EXPECT_FALSE(kept.Damaged);
      EXPECT_EQ(kept.Data, item.Input);
    }
  }
  // What waits on a shelf stays within its bound.
  EXPECT_LE(encoderShelf.KeptBytes(), ScratchShelf::kMaxBytes);
  EXPECT_LE(decoderShelf.KeptBytes(), ScratchShelf::kMaxBytes);
  EXPECT_GT(decoderShelf.KeptBytes(), 0u);
}

}  // namespace
