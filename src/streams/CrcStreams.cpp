// The file ends of the CRC streams.

#include "streams/CrcStreams.h"

#include <algorithm>

#include "common/ConsoleName.h"
#include "common/Exceptions.h"

// A source is only read: it takes no lock, so another program's lock on it
// does not stop the add.
FileCrcInStream::FileCrcInStream(std::string_view name) : Name(name) { Source.OpenRead(name, File::Lock::None); }

bool FileCrcInStream::Rewind() {
  ResetCrc();
  return Source.SeekToStart();
}

void FileCrcInStream::ReadRaw(std::span<std::uint8_t> buffer) {
  if (!Source.Read(buffer)) throw TTMyExceptionMessage(TextWithName("Can not read ", Name));
}

void MemoryCrcInStream::ReadRaw(std::span<std::uint8_t> buffer) {
  if (buffer.size() > Bytes.size() - Position) throw TTMyExceptionMessage(TextWithName("Can not read ", Name));
  std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(Position), buffer.size(), buffer.begin());
  Position += buffer.size();
}
