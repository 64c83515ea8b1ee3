// What the archive reader and writer share: the archive file itself, the
// current item's header and the password garbler of its packed data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/ArchiveRecords.h"
#include "platform/File.h"
#include "streams/PasswordGarbler.h"

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  void SetPassword(std::string_view password) { Garbler.SetPassword(password); }
  void ResetGarblePosition() { Garbler.ResetPosition(); }
  bool HasPassword() const { return Garbler.HasPassword(); }
  // The password, for a stream that un-garbles data read ahead into memory.
  const PasswordGarbler& GetGarbler() const { return Garbler; }
  // The open archive file, for what is asked of it as a whole (its
  // permissions, whether a name still names it).
  const File& OpenFile() const { return ArchiveHandle; }

 protected:
  ~ArchiveFile() = default;

  PasswordGarbler Garbler;
  ItemHeader CurrentHeader;
  ArchiveHeaderBytes Signature{};
  File ArchiveHandle;
  std::string CurrentName;
};
