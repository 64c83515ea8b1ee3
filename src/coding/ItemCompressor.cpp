// The add side of the item pipeline: file -> CRC -> coder -> garbling ->
// archive, with the fall-back chain of methods.
#include "coding/ItemCompressor.h"

#include <string>
#include <vector>

#include "archive/ArchiveItemStreams.h"
#include "common/ConsoleName.h"
#include "common/Exceptions.h"
#include "common/RunSettings.h"
#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "platform/File.h"
#include "streams/CrcStreams.h"

namespace {

// The run's chain restricted to the methods this program can encode. Storing
// is always possible and always ends the chain, so an item is never left
// without an accepted method.
std::vector<std::uint8_t> AvailableChain(const RunSettings& settings) {
  std::vector<std::uint8_t> chain;
  for (const std::uint8_t method : settings.Methods())
    if (HasEncoder(method)) chain.push_back(method);
  if (chain.empty() || chain.back() != 0) chain.push_back(0);
  return chain;
}

}  // namespace

int ItemCompressor::RunEncoder(Encoder& encoder) {
  if (!RunCoder(encoder, Writer.OriginalSize(), *this))
    throw TTMyExceptionMessage(TextWithName("Can not read ", Writer.ItemName()));
  return 0;
}

int ItemCompressor::CompressItem() {
  // Also checks the size ("Bad Dict Size"), for every item and method.
  const LzParams params = LzParamsFor(Settings.DictionarySize);
  const std::string name = Writer.ItemName();
  OnItemStart(GetFileNamePart(name));

  ArchiveItemOutStream sink(Writer);
  FileCrcInStream source(name);
  if (!source.IsOpen()) throw TTMyExceptionMessage(TextWithName("Can not open ", name));

  const std::uint32_t size = Writer.OriginalSize();
  if (size == 0) {
    Writer.SetPackedSize(0);
    Writer.SetFileCrc(source.GetCrc());
    Writer.SetMethod(0);
    Writer.SetDictSizeKb(0);
    OnItemEnd(0);
    return 0;
  }

  const std::vector<std::uint8_t> chain = AvailableChain(Settings);
  std::uint8_t method = chain[0];
  for (std::size_t i = 0;;) {
    {
      EncoderStack encoder = MakeEncoder(method, source, size, sink, params, Settings.Threads);
      RunEncoder(*encoder.Coder);
      encoder.Finish();  // its last packed bytes, while a failed write can still be reported
    }  // destroyed here: the packed data is complete in the archive
    if (sink.Count() < size) break;
    if (++i == chain.size()) break;  // the last method is taken as it is
    method = chain[i];
    Writer.RewindItemData();
    sink.Reset();
    if (!source.Rewind()) throw TTMyExceptionMessage(TextWithName("Can not read ", name));
  }

  Writer.SetPackedSize(sink.Count());
  Writer.SetFileCrc(source.GetCrc());
  Writer.SetMethod(method);
  Writer.SetDictSizeKb(UsesDictionary(method) ? Settings.DictionarySize : 0);
  OnItemEnd(size);
  return 0;
}
