// Construction of the coder of each method (0 store, 1, 2 LZ, 3 delta + LZ).
// A method number this program holds no coders for (4 and up) gets none:
// the method chain passes over it and decoding it gives result 4.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Coder.h"
#include "common/TaskExecutor.h"
#include "lz/LzParams.h"
#include "lz/ScratchShelf.h"
#include "streams/Stream.h"

inline constexpr std::uint8_t kMethodCount = 4;

// Methods 2 and 3 are the LZ method: only their items have a dictionary
// size (DictSizeKb), and only their coders take LzParams.
constexpr bool UsesDictionary(std::uint8_t method) { return method == 2 || method == 3; }

// An encoder together with the filter it reads through (method 3's delta
// stream). The coder is destroyed first: its last writes may still read.
//
// A coder that holds output back writes it when it is destroyed, where a
// failing sink (a full disk) cannot be reported. Finish writes it while an
// error can still leave: the pipeline calls it once the coder has processed
// the whole item, so destruction finds nothing left to write.
struct EncoderStack {
  std::unique_ptr<InStream> Filter;
  std::unique_ptr<Encoder> Coder;
  void (*FinishCoder)(Encoder& coder) = nullptr;  // none for a coder that holds nothing back
  void Finish() {
    if (FinishCoder != nullptr) FinishCoder(*Coder);
  }
};

// A decoder together with the filter it writes through. The coder goes
// first, flushing its last bytes into the filter, then the filter.
struct DecoderStack {
  std::unique_ptr<OutStream> Filter;
  std::unique_ptr<Decoder> Coder;
  void (*FinishCoder)(Decoder& coder) = nullptr;
  void Finish() {
    if (FinishCoder != nullptr) FinishCoder(*Coder);
  }
};

bool HasEncoder(std::uint8_t method);
bool HasDecoder(std::uint8_t method);

// Empty Coder when the method has no encoder. `params` are used by the
// methods that UsesDictionary, and `executor` (null: the caller's thread
// alone) by those that can find matches in parallel; the packed bytes are
// the same whatever threads it lends. The LZ coders take their arrays and
// models from `shelf` when there is one, and give them back when they are
// destroyed: the bytes are the same as without.
EncoderStack MakeEncoder(std::uint8_t method, InStream& source, std::uint32_t originalSize, OutStream& sink,
                         const LzParams& params, TaskExecutor* executor = nullptr, ScratchShelf* shelf = nullptr);
// Empty Coder when the method has no decoder.
DecoderStack MakeDecoder(std::uint8_t method, OutStream& sink, InStream& source, std::uint32_t packedSize,
                         std::uint32_t originalSize, const LzParams& params, ScratchShelf* shelf = nullptr);
// A copy of `from`, a decoder stack of `method` (empty Coder: an empty
// copy), that writes to `sink` and reads the rest of the packed data from
// `source`, which must stand where from's source stands: from here on both
// produce the same bytes.
DecoderStack CopyDecoder(std::uint8_t method, const DecoderStack& from, OutStream& sink, InStream& source);
// The memory a decoder stack of `method` holds (0 for an empty one).
std::size_t DecoderHeldBytes(std::uint8_t method, const DecoderStack& stack);
