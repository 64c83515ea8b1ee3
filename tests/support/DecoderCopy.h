// A decoder run to a point of its item, copied there, and both run on alone
// to the end: the copy first, destroyed before the original goes on, so
// that any state the two still shared shows in the original's bytes (or, in
// the instrumented builds, as a use after free).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/Coder.h"
#include "streams/MemoryStreams.h"

struct DecoderCopyRun {
  std::vector<std::uint8_t> Original;  // every byte the original wrote
  std::size_t WrittenAtCopy = 0;       // of those, the ones written before the copy was made
  std::vector<std::uint8_t> Copy;      // every byte the copy wrote
  bool OriginalDamaged = false;
  bool CopyDamaged = false;
};

// Raises the decoder's limit in steps of `step` bytes up to `limit` (or until
// it finds damage).
inline void DecodeUpTo(Decoder& decoder, std::uint32_t limit, std::uint32_t step) {
  while (decoder.ProcessedSize < limit && !decoder.Damaged) {
    decoder.SizeLimit = decoder.ProcessedSize + std::min(step, limit - decoder.ProcessedSize);
    decoder.Code();
  }
}

// `make(sink, source)` builds the decoder of `packed` for an item of `size`
// bytes; D has the copy constructor D(from, sink, source) and Finish().
template <class D, class Make>
DecoderCopyRun RunAndCopy(std::span<const std::uint8_t> packed, std::uint32_t size, std::uint32_t copyAt,
                          std::uint32_t step, Make make) {
  DecoderCopyRun run;
  MemoryInStream source(packed);
  MemoryOutStream sink;
  std::unique_ptr<D> original = make(sink, source);
  DecodeUpTo(*original, copyAt, step);
  run.WrittenAtCopy = sink.Data.size();
  {
    MemoryInStream copySource(source);  // where the original's source stands
    MemoryOutStream copySink;
    {
      D copy(*original, copySink, copySource);
      DecodeUpTo(copy, size, step);
      copy.Finish();
      run.CopyDamaged = copy.Damaged;
    }
    run.Copy = std::move(copySink.Data);
  }
  DecodeUpTo(*original, size, step);
  original->Finish();
  run.OriginalDamaged = original->Damaged;
  original.reset();
  run.Original = std::move(sink.Data);
  return run;
}
