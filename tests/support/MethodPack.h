// Packs bytes with one method, as the item pipeline would: the encoder of
// MakeEncoder run once over the whole input.
#pragma once

#include <cstdint>

#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "streams/MemoryStreams.h"
#include "support/LzTestSupport.h"

inline Bytes Pack(std::uint8_t method, const Bytes& input, const LzParams& params) {
  MemoryInStream in(input);
  MemoryOutStream out;
  {
    const auto size = static_cast<std::uint32_t>(input.size());
    EncoderStack encoder = MakeEncoder(method, in, size, out, params);
    encoder.Coder->SizeLimit = size;
    if (size > 0) encoder.Coder->Code();
    encoder.Finish();
  }
  return out.Data;
}
