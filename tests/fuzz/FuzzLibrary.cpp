// libzoq through its C interface, as a program that links it: the fuzz bytes
// are an archive opened through the caller's read and seek functions; every
// item is listed, looked up by name, tested, read through a write callback
// and extracted into a scratch directory; then the items that decoded are
// written into a new archive and read back. A crash, a sanitizer report, a
// hang, or a broken rule below aborts the run, so libFuzzer keeps it:
// - nothing is ever made outside the directory extracted to;
// - zoq_test and zoq_extract_callback give the same status for an item, and
//   a good item gives exactly its OriginalSize bytes, which a pull reader
//   gives too (and a reader succeeds only on a good item);
// - zoq_find gives the last item with a stored name or '/' path;
// - the writer refuses exactly the names that extraction refuses as unsafe
//   (names of up to 255 bytes, whose paths stay within the system's limits);
// - what the writer stored reads back under its name with its bytes;
// - zoq_check_name refuses exactly the names that extraction refuses;
// - an open that keeps what comes before damage (ZOQ_OPEN_PARTIAL) and one
//   that searches past it (ZOQ_OPEN_SALVAGE) list what a plain open lists
//   when there is none; with damage, the partial list begins the salvaged
//   one, and the damaged stretches lie in order inside the archive, apart
//   from every item found.
//
// Input layout: an options byte, then the archive. Bit 0: the HeaderCrc of
// every item is made right first (as in ArchiveList, so that arbitrary field
// values reach the decoders); bit 1: extract under the name only; bit 2: the
// password "fuzz" for reading and writing; bits 3-4: the method of the new
// archive; bits 5-7: its dictionary size (an index into the nine sizes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "api/zoq.h"
#include "archive/ArchiveRecords.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kComparedNameLength = 255;
// Decoding runs until OriginalSize bytes are produced, long after garbage
// packed data has run out, so the size bounds the time of a run: a larger
// item is listed and looked up, not decoded.
constexpr std::uint32_t kMaxDecodedSize = 1u << 18;

[[noreturn]] void Fail(const char* what, std::string_view name = {}) {
  std::fprintf(stderr, "library: %s (item %.*s)\n", what, static_cast<int>(name.size()), name.data());
  std::abort();
}

// The archive's bytes behind the caller's read and seek functions.
struct MemorySource {
  std::span<const std::uint8_t> Bytes;
  std::size_t Position = 0;

  static std::int64_t Read(void* user, void* out, std::size_t size) {
    auto* source = static_cast<MemorySource*>(user);
    const std::size_t n = std::min(size, source->Bytes.size() - source->Position);
    if (n != 0) std::memcpy(out, source->Bytes.data() + source->Position, n);
    source->Position += n;
    return static_cast<std::int64_t>(n);
  }
  static std::int64_t Seek(void* user, std::int64_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(user);
    const std::int64_t base = whence == 2 ? static_cast<std::int64_t>(source->Bytes.size()) : 0;
    const std::int64_t position = base + offset;
    if (position < 0 || position > static_cast<std::int64_t>(source->Bytes.size())) return -1;
    source->Position = static_cast<std::size_t>(position);
    return position;
  }
};

int Collect(void* user, const void* data, std::size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return 0;
}

// An item's bytes through the write callback, and its status.
std::pair<int, std::string> ReadItem(zoq_archive* archive, std::size_t index, const char* password) {
  std::string bytes;
  const int status = zoq_extract_callback(archive, index, Collect, &bytes, password);
  return {status, std::move(bytes)};
}

// An item's bytes through a pull reader, in chunks; OK only when every read
// succeeded up to the item's end.
std::pair<int, std::string> PullItem(zoq_archive* archive, std::size_t index, const char* password) {
  zoq_reader* reader = nullptr;
  int status = zoq_reader_open(archive, index, password, &reader);
  std::string bytes;
  char chunk[4096];
  for (std::size_t got = 1; status == ZOQ_OK && got != 0;) {
    status = zoq_reader_read(reader, chunk, sizeof chunk, &got);
    bytes.append(chunk, got);
  }
  zoq_reader_close(reader);
  return {status, std::move(bytes)};
}

// Every entry below the scratch directory lies in `allowed` (or is it).
void CheckConfined(const fs::path& allowed, std::string_view item) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(ScratchDirectory(), error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    const auto [a, p] = std::mismatch(allowed.begin(), allowed.end(), path.begin(), path.end());
    if (a != allowed.end()) Fail("a file outside the directory extracted to", item);
  }
}

struct Decoded {
  std::string Name;  // as stored
  std::string Bytes;
  bool FullPath = false;  // extracted under the whole name, not the last component
  bool ExtractionRefusedName = false;
};

// Every item of an archive opened from `bytes`; the items that decoded.
std::vector<Decoded> WalkArchive(std::span<const std::uint8_t> bytes, std::uint8_t options) {
  MemorySource source{bytes};
  zoq_archive* archive = nullptr;
  if (zoq_open_callbacks(MemorySource::Read, MemorySource::Seek, &source, &archive) != ZOQ_OK) return {};
  const char* password = (options & 4) != 0 ? "fuzz" : nullptr;
  const int flags = ZOQ_EXTRACT_OVERWRITE | ((options & 2) != 0 ? ZOQ_EXTRACT_NAME_ONLY : 0);
  const fs::path out = fs::path(ScratchDirectory()) / "out";
  fs::create_directory(out);
  std::vector<Decoded> decoded;
  const std::size_t count = zoq_count(archive);
  std::vector<zoq_item> items(count);
  for (std::size_t i = 0; i < count; ++i)
    if (zoq_item_at(archive, i, &items[i]) != ZOQ_OK) Fail("an item that the count promised is missing");
  for (std::size_t i = 0; i < count; ++i) {
    const zoq_item& item = items[i];
    const std::string name(item.name, item.name_length);
    for (const char* key : {item.name, item.path}) {
      std::size_t found = count;
      if (zoq_find(archive, key, &found) != ZOQ_OK) {
        // A name with a NUL is found by nothing: the key is cut at the NUL.
        if (std::strlen(item.name) == item.name_length) Fail("zoq_find misses a stored name", name);
        continue;
      }
      if (found >= count || (std::strcmp(items[found].name, key) != 0 && std::strcmp(items[found].path, key) != 0))
        Fail("zoq_find gives an item of another name", name);
      for (std::size_t later = found + 1; later < count; ++later) {
        if (std::strcmp(items[later].name, key) == 0 || std::strcmp(items[later].path, key) == 0)
          Fail("zoq_find gives an earlier item of a name", name);
      }
    }
    if (item.original_size > kMaxDecodedSize) continue;
    const int tested = zoq_test(archive, i, password);
    const auto [status, data] = ReadItem(archive, i, password);
    if (status != tested) Fail("zoq_test and zoq_extract_callback disagree", name);
    if (status == ZOQ_OK && data.size() != item.original_size) Fail("a good item of another size", name);
    const auto [pulled, pulledData] = PullItem(archive, i, password);
    if ((pulled == ZOQ_OK) != (status == ZOQ_OK)) Fail("a pull reader and zoq_extract_callback disagree", name);
    if (pulled == ZOQ_OK && pulledData != data) Fail("a pull reader gives other bytes", name);
    const int extracted = zoq_extract(archive, i, out.c_str(), password, flags);
    if (extracted == ZOQ_ELINK) Fail("a link where none was made", name);
    if ((flags & ZOQ_EXTRACT_NAME_ONLY) == 0 &&
        (extracted == ZOQ_EUNSAFE_NAME) != (zoq_check_name(item.name, item.name_length, nullptr) == ZOQ_EUNSAFE_NAME))
      Fail("zoq_check_name and extraction judge a name differently", name);
    CheckConfined(out, name);
    if (status == ZOQ_OK) {
      const bool fullPath = (flags & ZOQ_EXTRACT_NAME_ONLY) == 0;
      decoded.push_back({name, data, fullPath, extracted == ZOQ_EUNSAFE_NAME});
    }
  }
  zoq_close(archive);
  std::error_code ignored;
  fs::remove_all(out, ignored);
  return decoded;
}

// The item offsets and damaged stretches an open with `flags` finds.
struct Listing {
  int Status = -1;
  std::vector<std::uint64_t> Offsets;
  std::vector<zoq_damage> Damage;
};

Listing ListWith(std::span<const std::uint8_t> bytes, int flags) {
  MemorySource source{bytes};
  zoq_archive* archive = nullptr;
  Listing listing;
  listing.Status = zoq_open_callbacks_ex(MemorySource::Read, MemorySource::Seek, &source, flags, &archive);
  if (listing.Status != ZOQ_OK) return listing;
  for (std::size_t i = 0; i < zoq_count(archive); ++i) {
    zoq_item item{};
    if (zoq_item_at(archive, i, &item) != ZOQ_OK) Fail("an item that the count promised is missing");
    listing.Offsets.push_back(item.offset);
  }
  for (std::size_t i = 0; i < zoq_damage_count(archive); ++i) {
    zoq_damage damage{};
    if (zoq_damage_at(archive, i, &damage) != ZOQ_OK) Fail("a damaged stretch that the count promised is missing");
    listing.Damage.push_back(damage);
  }
  zoq_close(archive);
  return listing;
}

void CheckDamagedOpens(std::span<const std::uint8_t> bytes) {
  const Listing plain = ListWith(bytes, 0);
  const Listing partial = ListWith(bytes, ZOQ_OPEN_PARTIAL);
  const Listing salvage = ListWith(bytes, ZOQ_OPEN_SALVAGE);
  if (plain.Status != ZOQ_EBADHEADER) {
    if (partial.Status != plain.Status || salvage.Status != plain.Status) Fail("the open flags change an open");
    if (partial.Offsets != plain.Offsets || salvage.Offsets != plain.Offsets || !partial.Damage.empty() ||
        !salvage.Damage.empty())
      Fail("the open flags change an archive without damage");
    return;
  }
  if (partial.Status != ZOQ_OK || salvage.Status != ZOQ_OK) Fail("a damaged archive does not open with flags");
  if (partial.Damage.size() != 1 || salvage.Damage.empty()) Fail("the damage is not reported");
  if (salvage.Offsets.size() < partial.Offsets.size() ||
      !std::equal(partial.Offsets.begin(), partial.Offsets.end(), salvage.Offsets.begin()))
    Fail("the partial list does not begin the salvaged one");
  std::uint64_t end = kArchiveHeaderSize;
  for (const zoq_damage& d : salvage.Damage) {
    if (d.offset < end || d.size == 0 || d.offset + d.size > bytes.size()) Fail("a damaged stretch out of place");
    for (const std::uint64_t item : salvage.Offsets)
      if (item >= d.offset && item < d.offset + d.size) Fail("an item inside a damaged stretch");
    end = d.offset + d.size;
  }
}

// The decoded items into a new archive, and back.
void RoundTrip(const std::vector<Decoded>& items, std::uint8_t options) {
  const std::string path = ScratchDirectory() + "/round.zoq";
  const int method = (options >> 3) & 3;
  const unsigned dictKb = kFuzzDictSizes[((options >> 5) & 7) % 9];
  const char* password = (options & 4) != 0 ? "fuzz" : nullptr;
  zoq_writer* writer = nullptr;
  if (zoq_writer_open(path.c_str(), ZOQ_CREATE, &writer) != ZOQ_OK) Fail("no new archive");
  if (zoq_writer_set_password(writer, password) != ZOQ_OK) Fail("no password");
  std::vector<const Decoded*> stored;
  for (const Decoded& item : items) {
    // A C string cannot carry a NUL, nor an empty name.
    if (item.Name.empty() || item.Name.find('\0') != std::string::npos) continue;
    const int status =
        zoq_add_memory(writer, item.Name.c_str(), item.Bytes.data(), item.Bytes.size(), method, dictKb, 1);
    if (status != ZOQ_OK && status != ZOQ_EUNSAFE_NAME) Fail("the writer fails on a good item", item.Name);
    if (item.FullPath && item.Name.size() <= kComparedNameLength &&
        (status == ZOQ_EUNSAFE_NAME) != item.ExtractionRefusedName)
      Fail("the writer and extraction judge a name differently", item.Name);
    if (status == ZOQ_OK) stored.push_back(&item);
  }
  if (zoq_writer_commit(writer) != ZOQ_OK) Fail("the new archive is not put in place");
  if (stored.empty()) return;
  zoq_archive* archive = nullptr;
  if (zoq_open(path.c_str(), &archive) != ZOQ_OK) Fail("the new archive does not open");
  if (zoq_count(archive) != stored.size()) Fail("the new archive holds another number of items");
  for (std::size_t i = 0; i < stored.size(); ++i) {
    zoq_item item{};
    if (zoq_item_at(archive, i, &item) != ZOQ_OK) Fail("no item");
    std::string name = stored[i]->Name;
    std::replace(name.begin(), name.end(), '/', '\\');
    if (name != item.name) Fail("an item stored under another name", stored[i]->Name);
    const auto [status, data] = ReadItem(archive, i, password);
    if (status != ZOQ_OK || data != stored[i]->Bytes) Fail("an item does not read back", stored[i]->Name);
  }
  zoq_close(archive);
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t options = in.Byte();
  const std::span<const std::uint8_t> archive = in.Rest();
  const std::vector<std::uint8_t> mended =
      (options & 1) != 0 ? WithHeaderCrcsMended(archive) : std::vector<std::uint8_t>(archive.begin(), archive.end());
  CheckDamagedOpens(mended);
  RoundTrip(WalkArchive(mended, options), options);
  return 0;
}
