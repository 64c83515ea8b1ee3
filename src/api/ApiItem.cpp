/*
 * Builds the record kept for an item from its stored name, header and offset, and lays such a
 * record out as the flat struct of the C interface. The record owns both spellings of the name and
 * the item only borrows them, so nothing is allocated when an item is filled.
 */
#include "api/ApiItem.h"

#include <utility>

#include "api/ApiTimes.h"

ItemRecord MakeItemRecord(std::string name, const ItemHeader& header, std::uint64_t offset) {
  ItemRecord record;
  record.Name = std::move(name);
  record.Path = record.Name;
  // The name "docs\a.txt" gets the path "docs/a.txt"; Name keeps its backslashes.
  for (char& c : record.Path)
    if (c == '\\') c = '/';
  record.Header = header;
  record.Offset = offset;
  return record;
}

void FillItem(const ItemRecord& record, zoq_item& item) {
  const ItemHeader& h = record.Header;
  item = zoq_item{};
  item.name = record.Name.c_str();
  item.path = record.Path.c_str();
  // A stored name may hold a NUL, where name read as a C string would end early; the length covers
  // the whole name, and Path is as long.
  item.name_length = static_cast<std::uint32_t>(record.Name.size());
  item.original_size = h.OriginalSize;
  item.packed_size = h.PackedSize;
  item.crc = h.FileCrc;
  item.header_crc = h.HeaderCrc;
  item.attributes = h.Attributes;
  item.flags = h.ItemFlags;
  item.dict_kb = h.DictSizeKb;
  item.format_version = h.FormatVersion;
  item.method = h.Method;
  item.host_os = h.HostOs;
  item.garbled = (h.ItemFlags & ITEM_FLAG_GARBLED) != 0 ? 1 : 0;
  item.creation_filetime = h.CreationTime.Value();
  item.last_access_filetime = h.LastAccessTime.Value();
  item.last_write_filetime = h.LastWriteTime.Value();
  item.creation_time = LocalFileTimeToUnix(h.CreationTime);
  item.last_access_time = LocalFileTimeToUnix(h.LastAccessTime);
  item.last_write_time = LocalFileTimeToUnix(h.LastWriteTime);
  item.offset = record.Offset;
}
