// The decoder of methods 2 and 3: decodes tokens (literals, new-distance
// matches and repeat matches) until the item's size is reached. The packed
// stream has no header and no end marker. A damaged stream never makes it
// produce more than the item's size: lengths are clipped to the bytes left
// and to kMaxMatchLength, and distances reaching before the first byte copy
// the window's initial zeros. A stream that makes it take more bytes than a
// complete stream of the packed size can (the item claims more bytes than
// its packed data holds) stops it at once.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Coder.h"
#include "entropy/ArithmeticDecoder.h"
#include "lz/LzModels.h"
#include "lz/LzParams.h"
#include "lz/LzState.h"
#include "lz/OutWindow.h"
#include "lz/PositionMarks.h"
#include "lz/ScratchShelf.h"
#include "streams/Stream.h"

// Room of the output window beyond the W bytes that matches may reach.
inline constexpr std::uint32_t kOutWindowExtra = 65536;

class LzDecoder : public Decoder {
 public:
  // `params` are those of the item's dictionary size (LzParamsFor). With a
  // `shelf` the window, marks and models come from there and go back there
  // (ScratchShelf); the decoded bytes do not depend on it.
  LzDecoder(OutStream& sink, InStream& source, std::uint32_t packedSize, std::uint32_t originalSize,
            const LzParams& params, ScratchShelf* shelf = nullptr);
  // A copy of `from` at the token it stands at, writing to `sink` and reading
  // the rest of the packed stream from `source` (which must stand where
  // from's source stands): from here on both decode the same bytes. The bytes
  // `from` has decoded but not yet written are written by the copy too.
  LzDecoder(const LzDecoder& from, OutStream& sink, InStream& source);
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;
  ~LzDecoder() override;
  void Code() override;
  // Writes the bytes still held in the window; errors of the sink pass
  // through here, whereas the destructor can only swallow them.
  void Finish() { Window.Flush(); }
  // Bytes of packed data taken so far (past the packed size: zeros).
  std::uint32_t PackedBytesTaken() const { return Coder.BytesConsumed(); }
  // The memory the decoder holds: its window, position marks, models and
  // the arithmetic decoder's block.
  std::size_t HeldBytes() const;

 private:
  void DecodeTokens(std::uint32_t limit);
  // The decoding steps take the coder's registers as a local of DecodeTokens.
  void DecodeToken(DecoderRegisters& coder);
  std::uint32_t DecodeNewDistance(DecoderRegisters& coder, std::uint32_t position, std::uint32_t& length);
  std::uint32_t DecodeLowBits(DecoderRegisters& coder, std::uint32_t bits, std::uint32_t length, std::uint32_t position,
                              std::uint32_t base);
  std::uint32_t ClipLength(std::uint32_t length, std::uint32_t position) const;

  LzParams Params;
  ScratchShelf* Shelf = nullptr;  // a copy takes nothing from a shelf
  OutWindow Window;
  ArithmeticDecoder Coder;
  LzState State;
  PositionMarks Marks;
  std::unique_ptr<LzModels> Models;
  std::uint32_t OriginalSize;
};
