// The extract and test side of the item pipeline: archive -> un-garbling ->
// decoder -> CRC -> file (or nothing).
#include "coding/ItemExtractor.h"

#include <string>

#include "archive/ArchiveItemStreams.h"
#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "platform/File.h"

int ItemExtractor::RunDecoder(Decoder& decoder) {
  return RunCoder(decoder, Reader.OriginalSize(), *this) ? kItemOk : kItemCrcError;
}

int ItemExtractor::DecodeItem(InStream& source, CrcOutStream& sink) {
  const std::uint8_t method = Reader.Method();
  LzParams params;
  if (UsesDictionary(method)) SetDictionarySize(Reader.DictSizeKb(), params);
  if (!HasDecoder(method)) return kItemUnsupported;
  int result = kItemOk;
  {
    DecoderStack decoder = MakeDecoder(method, sink, source, Reader.PackedSize(), Reader.OriginalSize(), params);
    result = RunDecoder(*decoder.Coder);
    // Its last buffered bytes, while a failed write (a full disk) can still
    // end the run instead of leaving a short file behind an "Ok".
    decoder.Finish();
  }  // destroyed here: everything decoded is in the sink
  if (result != kItemOk) return result;
  // Stored data is the original bytes; any other packed size is damage, even
  // when the bytes that are there happen to give the right CRC.
  if (method == 0 && Reader.PackedSize() != Reader.OriginalSize()) return kItemCrcError;
  return sink.GetCrc() == Reader.FileCrc() ? kItemOk : kItemCrcError;
}

int ItemExtractor::ExtractItem(std::string_view destinationPath) {
  if (Reader.FormatVersion() != kFormatVersion) return kItemUnsupported;
  OnItemStart(Reader.BaseName());
  ArchiveItemInStream source(Reader);
  int result = kItemOk;
  if (Mode == 2) {
    NullCrcOutStream sink;
    result = DecodeItem(source, sink);
  } else {
    {
      FileCrcOutStream sink(destinationPath);
      // Whatever the result, the file keeps what was decoded and gets the
      // item's times; a failure to set them is not an item failure.
      struct TimesOnExit {
        FileCrcOutStream& Sink;
        ArchiveReader& Reader;
        ~TimesOnExit() { Sink.SetTimes(Reader.CreationTime(), Reader.LastAccessTime(), Reader.LastWriteTime()); }
      } times{sink, Reader};
      result = DecodeItem(source, sink);
    }
    SetAttributes(destinationPath, Reader.Attributes());
  }
  OnItemEnd(Reader.OriginalSize());
  return result;
}
