// One item as the C interface describes it: the stored name, its '/' path,
// the header and where the header lies, and how they fill a zoq_item.
#pragma once

#include <cstdint>
#include <string>

#include "api/zoq.h"
#include "archive/ArchiveRecords.h"

struct ItemRecord {
  std::string Name;
  std::string Path;
  ItemHeader Header;
  std::uint64_t Offset = 0;
};

ItemRecord MakeItemRecord(std::string name, const ItemHeader& header, std::uint64_t offset);

// `item` points into `record`: its strings live as long as the record.
void FillItem(const ItemRecord& record, zoq_item& item);
