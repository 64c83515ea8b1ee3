// The archive handle of the C interface: the archive's bytes, shared with
// the item readers opened on it, and the headers of all its items, read once
// at the open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiItem.h"
#include "api/zoq.h"
#include "archive/ArchiveReader.h"
#include "archive/SharedArchiveBytes.h"
#include "platform/MaskList.h"
#include "streams/CrcStreams.h"

struct zoq_archive {
  // Held by every item reader too: a reader may outlive zoq_close.
  std::shared_ptr<SharedArchiveBytes> Bytes;
  std::uint64_t End = 0;  // the archive's length at the open
  MaskList AllItems;
  ArchiveReader Reader;
  std::vector<ItemRecord> Items;
  std::string Error;

  // Reads every item header through Bytes.
  void Load(std::string_view shownName);
  // Makes item `index` the reader's current item, with the password.
  void Select(std::size_t index, const char* password);
  // Decodes the current item into `sink`.
  int Decode(CrcOutStream& sink);
};

// The status of an item's result (0, 2 or 4).
int ItemStatus(int itemResult);
