// The worker's side of libzoq: an archive read through the worker's
// readSlice (FileReaderSync over File.slice), decoded bytes handed to its
// takeBytes, and the fields of an item as numbers. Everything else the
// worker calls is libzoq's own C interface.
#include <emscripten.h>

#include <cstdint>
#include <iterator>
#include <memory>

#include "zoq.h"

namespace {

// Copies up to `size` bytes of the archive from `position` into `buffer`;
// returns the count, or -1 when the browser could not read the file.
EM_JS(double, web_read_slice, (double position, void* buffer, double size),
      { return Module["readSlice"](position, buffer, size); });

// Takes `size` decoded bytes of the item being extracted; nonzero stops.
EM_JS(int, web_take_bytes, (const void* data, double size), { return Module["takeBytes"](data, size); });

}  // namespace

// An archive as one File of `Size` bytes, read where `Position` says.
struct WebArchive {
  double Position = 0;
  double Size = 0;
  zoq_archive* Archive = nullptr;

  ~WebArchive() { zoq_close(Archive); }
};

namespace {

std::int64_t ReadArchive(void* user, void* buffer, size_t size) {
  WebArchive& web = *static_cast<WebArchive*>(user);
  const double n = web_read_slice(web.Position, buffer, static_cast<double>(size));
  if (n < 0) return -1;
  web.Position += n;
  return static_cast<std::int64_t>(n);
}

std::int64_t SeekArchive(void* user, std::int64_t offset, int whence) {
  WebArchive& web = *static_cast<WebArchive*>(user);
  const double target = static_cast<double>(offset) + (whence == 2 ? web.Size : 0);
  if (target < 0) return -1;
  web.Position = target;
  return static_cast<std::int64_t>(target);
}

int TakeBytes(void*, const void* data, size_t size) { return web_take_bytes(data, static_cast<double>(size)); }

// A FILETIME as whole seconds since 1601, or -1 for "no time".
double Seconds(std::uint64_t filetime) { return filetime == 0 ? -1.0 : static_cast<double>(filetime / 10'000'000u); }

}  // namespace

extern "C" {

// Opens the archive of `size` bytes; *status gets the open's status. The
// handle (also on failure, for its message) is freed by zw_close. A damaged
// item header ends the list there, as zoq32 v ends it (zw_damaged_at).
EMSCRIPTEN_KEEPALIVE WebArchive* zw_open(double size, int* status) {
  auto web = std::make_unique<WebArchive>();
  web->Size = size;
  *status = zoq_open_callbacks_ex(ReadArchive, SeekArchive, web.get(), ZOQ_OPEN_PARTIAL, &web->Archive);
  return web.release();
}

// Where the damaged item header that ended the list is, or -1.
EMSCRIPTEN_KEEPALIVE double zw_damaged_at(const WebArchive* web) {
  zoq_damage damage;
  if (zoq_damage_at(web->Archive, 0, &damage) != ZOQ_OK) return -1;
  return static_cast<double>(damage.offset);
}

EMSCRIPTEN_KEEPALIVE void zw_close(WebArchive* web) { delete web; }

EMSCRIPTEN_KEEPALIVE size_t zw_count(const WebArchive* web) { return zoq_count(web->Archive); }

EMSCRIPTEN_KEEPALIVE const char* zw_error(const WebArchive* web) { return zoq_archive_error(web->Archive); }

// The fields of item `index` into `fields` (16 numbers, in the order below);
// the name's bytes are at fields[0] and count fields[1].
EMSCRIPTEN_KEEPALIVE int zw_item(const WebArchive* web, size_t index, double* fields) {
  zoq_item item;
  const int status = zoq_item_at(web->Archive, index, &item);
  if (status != ZOQ_OK) return status;
  const double values[] = {
      static_cast<double>(reinterpret_cast<std::uintptr_t>(item.name)),
      static_cast<double>(item.name_length),
      static_cast<double>(item.original_size),
      static_cast<double>(item.packed_size),
      static_cast<double>(item.crc),
      static_cast<double>(item.attributes),
      static_cast<double>(item.method),
      static_cast<double>(item.dict_kb),
      static_cast<double>(item.format_version),
      static_cast<double>(item.host_os),
      static_cast<double>(item.garbled),
      Seconds(item.last_write_filetime),
      Seconds(item.creation_filetime),
      Seconds(item.last_access_filetime),
      static_cast<double>(item.offset),
      static_cast<double>(item.flags),
  };
  for (std::size_t i = 0; i < std::size(values); ++i) fields[i] = values[i];
  return ZOQ_OK;
}

// Decodes item `index` into takeBytes and checks its CRC.
EMSCRIPTEN_KEEPALIVE int zw_extract(WebArchive* web, size_t index, const char* password) {
  return zoq_extract_callback(web->Archive, index, TakeBytes, nullptr, password);
}
}
