// The table of coders per method. Methods 2 and 3 share the LZ coders;
// method 3 puts the byte delta filter in front of them.
#include "coding/MethodTable.h"

#include <array>
#include <type_traits>

#include "coding/StoreCoder.h"
#include "entropy/Method1Decoder.h"
#include "entropy/Method1Encoder.h"
#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "streams/DeltaInStream.h"
#include "streams/DeltaOutStream.h"

namespace {

using EncoderFactory = EncoderStack (*)(InStream& source, std::uint32_t originalSize, OutStream& sink,
                                        const LzParams& params, std::uint32_t threads);
using DecoderFactory = DecoderStack (*)(OutStream& sink, InStream& source, std::uint32_t packedSize,
                                        std::uint32_t originalSize, const LzParams& params);

// The LZ coders take the parameters of the dictionary size and the thread
// count; the others need neither.
template <class E>
std::unique_ptr<Encoder> NewEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink,
                                    const LzParams& params, std::uint32_t threads) {
  if constexpr (std::is_constructible_v<E, InStream&, std::uint32_t, OutStream&, const LzParams&, std::uint32_t>)
    return std::make_unique<E>(source, originalSize, sink, params, threads);
  else
    return std::make_unique<E>(source, originalSize, sink);
}

template <class D>
std::unique_ptr<Decoder> NewDecoder(OutStream& sink, InStream& source, std::uint32_t packedSize,
                                    std::uint32_t originalSize, const LzParams& params) {
  if constexpr (std::is_constructible_v<D, OutStream&, InStream&, std::uint32_t, std::uint32_t, const LzParams&>)
    return std::make_unique<D>(sink, source, packedSize, originalSize, params);
  else
    return std::make_unique<D>(sink, source, packedSize, originalSize);
}

// The Finish of a coder that holds output back (it has one); the store
// coders write every block at once and have none.
template <class C>
concept HoldsOutputBack = requires(C& coder) {
  coder.Finish();
};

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
EncoderStack MakePlainEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink, const LzParams& params,
                              std::uint32_t threads) {
  EncoderStack stack;
  stack.Coder = NewEncoder<E>(source, originalSize, sink, params, threads);
  SetEncoderFinish<E>(stack);
  return stack;
}

template <class D>
DecoderStack MakePlainDecoder(OutStream& sink, InStream& source, std::uint32_t packedSize, std::uint32_t originalSize,
                              const LzParams& params) {
  DecoderStack stack;
  stack.Coder = NewDecoder<D>(sink, source, packedSize, originalSize, params);
  SetDecoderFinish<D>(stack);
  return stack;
}

// Method 3: the coder reads the byte differences of the source.
template <class E>
EncoderStack MakeDeltaEncoder(InStream& source, std::uint32_t originalSize, OutStream& sink, const LzParams& params,
                              std::uint32_t threads) {
  EncoderStack stack;
  stack.Filter = std::make_unique<DeltaInStream>(source);
  stack.Coder = NewEncoder<E>(*stack.Filter, originalSize, sink, params, threads);
  SetEncoderFinish<E>(stack);
  return stack;
}

// Method 3: the coder writes the differences, the filter adds them up.
template <class D>
DecoderStack MakeDeltaDecoder(OutStream& sink, InStream& source, std::uint32_t packedSize, std::uint32_t originalSize,
                              const LzParams& params) {
  DecoderStack stack;
  stack.Filter = std::make_unique<DeltaOutStream>(sink);
  stack.Coder = NewDecoder<D>(*stack.Filter, source, packedSize, originalSize, params);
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

EncoderStack MakeEncoder(std::uint8_t method, InStream& source, std::uint32_t originalSize, OutStream& sink,
                         const LzParams& params, std::uint32_t threads) {
  if (!HasEncoder(method)) return {};
  return kMethods[method].MakeEncoder(source, originalSize, sink, params, threads);
}

DecoderStack MakeDecoder(std::uint8_t method, OutStream& sink, InStream& source, std::uint32_t packedSize,
                         std::uint32_t originalSize, const LzParams& params) {
  if (!HasDecoder(method)) return {};
  return kMethods[method].MakeDecoder(sink, source, packedSize, originalSize, params);
}
