// The table of coders per method. Methods 2 and 3 share the LZ coders;
// method 3 puts the byte delta filter in front of them.
#include "coding/MethodTable.h"

#include <array>

#include "coding/StoreCoder.h"
#include "entropy/Method1Decoder.h"
#include "entropy/Method1Encoder.h"
#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "streams/DeltaInStream.h"
#include "streams/DeltaOutStream.h"

namespace {

using EncoderFactory = EncoderStack (*)(InStream& source, std::uint32_t originalSize, OutStream& sink);
using DecoderFactory = DecoderStack (*)(OutStream& sink, InStream& source, std::uint32_t packedSize,
                                        std::uint32_t originalSize);

// The Finish of a coder that holds output back (it has one); the store
// coders write every block at once and have none.
template <class C>
concept HoldsOutputBack = requires(C& coder) { coder.Finish(); };

template <class E>
void FinishEncoder(Encoder& coder) {
  static_cast<E&>(coder).Finish();
}

template <class D>
void FinishDecoder(Decoder& coder) {
  static_cast<D&>(coder).Finish();
}

template <class E>
void SetEncoderFinish(EncoderStack& stack) {
  if constexpr (HoldsOutputBack<E>) stack.FinishCoder = &FinishEncoder<E>;
}

template <class D>
void SetDecoderFinish(DecoderStack& stack) {
  if constexpr (HoldsOutputBack<D>) stack.FinishCoder = &FinishDecoder<D>;
}

template <class E>
EncoderStack MakePlainEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink) {
  EncoderStack stack;
  stack.Coder = std::make_unique<E>(source, originalSize, sink);
  SetEncoderFinish<E>(stack);
  return stack;
}

template <class D>
DecoderStack MakePlainDecoder(OutStream& sink, InStream& source, std::uint32_t packedSize,
                              std::uint32_t originalSize) {
  DecoderStack stack;
  stack.Coder = std::make_unique<D>(sink, source, packedSize, originalSize);
  SetDecoderFinish<D>(stack);
  return stack;
}

// Method 3: the coder reads the byte differences of the source.
template <class E>
EncoderStack MakeDeltaEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink) {
  EncoderStack stack;
  stack.Filter = std::make_unique<DeltaInStream>(source);
  stack.Coder = std::make_unique<E>(*stack.Filter, originalSize, sink);
  SetEncoderFinish<E>(stack);
  return stack;
}

// Method 3: the coder writes the differences, the filter adds them up.
template <class D>
DecoderStack MakeDeltaDecoder(OutStream& sink, InStream& source, std::uint32_t packedSize,
                              std::uint32_t originalSize) {
  DecoderStack stack;
  stack.Filter = std::make_unique<DeltaOutStream>(sink);
  stack.Coder = std::make_unique<D>(*stack.Filter, source, packedSize, originalSize);
  SetDecoderFinish<D>(stack);
  return stack;
}

struct MethodEntry {
  EncoderFactory MakeEncoder = nullptr;
  DecoderFactory MakeDecoder = nullptr;
};

constexpr std::array<MethodEntry, kMethodCount> kMethods = {{
    {&MakePlainEncoder<StoreEncoder>, &MakePlainDecoder<StoreDecoder>},
    {&MakePlainEncoder<Method1Encoder>, &MakePlainDecoder<Method1Decoder>},
    {&MakePlainEncoder<LzEncoder>, &MakePlainDecoder<LzDecoder>},
    {&MakeDeltaEncoder<LzEncoder>, &MakeDeltaDecoder<LzDecoder>},
}};

}  // namespace

bool HasEncoder(std::uint8_t method) { return method < kMethodCount && kMethods[method].MakeEncoder != nullptr; }
bool HasDecoder(std::uint8_t method) { return method < kMethodCount && kMethods[method].MakeDecoder != nullptr; }

EncoderStack MakeEncoder(std::uint8_t method, InStream& source, std::uint32_t originalSize, OutStream& sink) {
  if (!HasEncoder(method)) return {};
  return kMethods[method].MakeEncoder(source, originalSize, sink);
}

DecoderStack MakeDecoder(std::uint8_t method, OutStream& sink, InStream& source, std::uint32_t packedSize,
                         std::uint32_t originalSize) {
  if (!HasDecoder(method)) return {};
  return kMethods[method].MakeDecoder(sink, source, packedSize, originalSize);
}
