// Streams that take the CRC-32 of the bytes passing through them: the
// sources of the add side (the CRC of the original bytes, below any filter)
// and the sink of the extract side, whose file end the extractor gives it
// (here only the one that keeps nothing, for the test command).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "streams/Crc32.h"
#include "streams/Stream.h"

class CrcInStream : public InStream {
 public:
  void Read(std::span<std::uint8_t> buffer) override {
    ReadRaw(buffer);
    Crc.Update(buffer);
  }
  std::uint32_t GetCrc() const { return Crc.GetDigest(); }
  void ResetCrc() { Crc.Init(); }

 protected:
  virtual void ReadRaw(std::span<std::uint8_t> buffer) = 0;

 private:
  Crc32 Crc;
};

// A source that the method chain can read again from its first byte.
class RewindableCrcInStream : public CrcInStream {
 public:
  // Back to the first byte with a fresh CRC, for the next method's attempt.
  virtual bool Rewind() = 0;
};

// Reads a caller's bytes; asking for more than there are throws "Can not
// read " and `name`.
class MemoryCrcInStream : public RewindableCrcInStream {
 public:
  MemoryCrcInStream(std::span<const std::uint8_t> bytes, std::string_view name) : Bytes(bytes), Name(name) {}
  bool Rewind() override {
    ResetCrc();
    Position = 0;
    return true;
  }

 protected:
  void ReadRaw(std::span<std::uint8_t> buffer) override;

 private:
  std::span<const std::uint8_t> Bytes;
  std::string Name;
  std::size_t Position = 0;
};

// Reads a source file. A file that cannot be opened leaves IsOpen() false
// (the caller reports it); a file that yields fewer bytes than asked (it
// shrank, or a read failed) throws "Can not read " and its name, so that no
// byte that did not come from the file is ever passed on.
class FileCrcInStream : public RewindableCrcInStream {
 public:
  explicit FileCrcInStream(std::string_view name);
  bool IsOpen() const { return Source.IsOpen(); }
  bool Rewind() override;
  // The file's full length now (it may differ from what the scan saw).
  bool GetLength(std::uint64_t& length) const { return Source.GetLength(length); }

 protected:
  void ReadRaw(std::span<std::uint8_t> buffer) override;

 private:
  std::string Name;
  File Source;
};

class CrcOutStream : public OutStream {
 public:
  void Write(std::span<const std::uint8_t> buffer) override {
    Crc.Update(buffer);
    WriteRaw(buffer);
  }
  std::uint32_t GetCrc() const { return Crc.GetDigest(); }

 protected:
  virtual void WriteRaw(std::span<const std::uint8_t> buffer) = 0;

 private:
  Crc32 Crc;
};

// Takes the CRC of what is written and discards the bytes.
class NullCrcOutStream : public CrcOutStream {
 protected:
  void WriteRaw(std::span<const std::uint8_t> /*buffer*/) override {}
};
