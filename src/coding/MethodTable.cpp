// The coders of each method. Methods 2 and 3 share the LZ coders; method 3
// puts the byte delta filter in front of them.
#include "coding/MethodTable.h"

#include "coding/StoreCoder.h"
#include "entropy/Method1Decoder.h"
#include "entropy/Method1Encoder.h"
#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "streams/DeltaInStream.h"
#include "streams/DeltaOutStream.h"

namespace {

// The Finish of a coder that holds output back; the store coders write
// every block at once and have none.
template <class C, class Base>
void FinishAs(Base& coder) {
  // The cast is not checked at run time: C must be the class of the coder in the stack, which
  // holds because each case below sets the pointer beside the coder it makes.
  static_cast<C&>(coder).Finish();
}

}  // namespace

bool HasEncoder(std::uint8_t method) { return method < kMethodCount; }
bool HasDecoder(std::uint8_t method) { return method < kMethodCount; }

EncoderStack MakeEncoder(std::uint8_t method, InStream& source, std::uint32_t originalSize, OutStream& sink,
                         const LzParams& params, TaskExecutor* executor, ScratchShelf* shelf) {
  // A method without a case leaves the switch with every member empty, which tells the caller that
  // there is no encoder.
  EncoderStack stack;
  switch (method) {
    case 0:
      stack.Coder = std::make_unique<StoreEncoder>(source, originalSize, sink);
      break;
    case 1:
      stack.Coder = std::make_unique<Method1Encoder>(source, originalSize, sink);
      stack.FinishCoder = &FinishAs<Method1Encoder, Encoder>;
      break;
    case 3:
      // The coder reads the byte differences of the source.
      stack.Filter = std::make_unique<DeltaInStream>(source);
      // Method 3 goes on into the LZ case with Filter set; method 2 enters there with Filter
      // empty, so its coder reads the source directly.
      [[fallthrough]];
    case 2:
      // The coder is handed a reference to the filter object, which stays where it is on the heap
      // when the stack is returned.
      stack.Coder = std::make_unique<LzEncoder>(stack.Filter ? *stack.Filter : source, originalSize, sink, params,
                                                executor, shelf);
      stack.FinishCoder = &FinishAs<LzEncoder, Encoder>;
      break;
  }
  return stack;
}

DecoderStack MakeDecoder(std::uint8_t method, OutStream& sink, InStream& source, std::uint32_t packedSize,
                         std::uint32_t originalSize, const LzParams& params, ScratchShelf* shelf) {
  DecoderStack stack;
  switch (method) {
    case 0:
      stack.Coder = std::make_unique<StoreDecoder>(sink, source, packedSize, originalSize);
      break;
    case 1:
      stack.Coder = std::make_unique<Method1Decoder>(sink, source, packedSize, originalSize);
      stack.FinishCoder = &FinishAs<Method1Decoder, Decoder>;
      break;
    case 3:
      // The coder writes the differences, the filter adds them up.
      stack.Filter = std::make_unique<DeltaOutStream>(sink);
      [[fallthrough]];
    case 2:
      // For method 3 the filter stands between coder and sink, so it must exist before the coder
      // is made.
      stack.Coder = std::make_unique<LzDecoder>(stack.Filter ? *stack.Filter : sink, source, packedSize, originalSize,
                                                params, shelf);
      stack.FinishCoder = &FinishAs<LzDecoder, Decoder>;
      break;
  }
  return stack;
}

// The casts follow method alone, so it must be the one that from was made with. The copies take
// their state from the originals and only the streams are new.
DecoderStack CopyDecoder(std::uint8_t method, const DecoderStack& from, OutStream& sink, InStream& source) {
  DecoderStack stack;
  stack.FinishCoder = from.FinishCoder;
  if (!from.Coder) return stack;
  switch (method) {
    case 0:
      stack.Coder = std::make_unique<StoreDecoder>(static_cast<const StoreDecoder&>(*from.Coder), sink, source);
      break;
    case 1:
      stack.Coder = std::make_unique<Method1Decoder>(static_cast<const Method1Decoder&>(*from.Coder), sink, source);
      break;
    case 3:
      // The filter is copied first, because the copied coder writes into this copy and not into
      // the filter of from.
      stack.Filter = std::make_unique<DeltaOutStream>(static_cast<const DeltaOutStream&>(*from.Filter), sink);
      [[fallthrough]];
    case 2:
      stack.Coder = std::make_unique<LzDecoder>(static_cast<const LzDecoder&>(*from.Coder),
                                                stack.Filter ? *stack.Filter : sink, source);
      break;
  }
  return stack;
}

std::size_t DecoderHeldBytes(std::uint8_t method, const DecoderStack& stack) {
  if (!stack.Coder) return 0;
  switch (method) {
    case 0:
      return StoreDecoder::kHeldBytes;
    case 1:
      return Method1Decoder::kHeldBytes;
    case 3:
      // The filter's share is a constant of its class, while the LZ decoder is asked for its own.
      return DeltaOutStream::kHeldBytes + static_cast<const LzDecoder&>(*stack.Coder).HeldBytes();
    case 2:
      return static_cast<const LzDecoder&>(*stack.Coder).HeldBytes();
  }
  return 0;
}
