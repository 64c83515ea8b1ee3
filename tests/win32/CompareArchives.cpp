// Compares two archives item by item: everything that the coding decides
// (names, order, method, dictionary, sizes, CRCs, flags, packed bytes) must be
// equal, and so must
// the attributes and the last-write time too; the creation and last-access
// times, which each platform reports its own way (and which reading the tree
// for the first archive may move), are printed where they differ and fail
// only when asked for (--strict-meta).
// Exit code 0 when the archives agree, 1 when they differ, 2 on a bad file.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kArchiveHeaderSize = 8;
constexpr std::size_t kItemHeaderSize = 56;
constexpr std::uint8_t kSignature[6] = {'Z', 'O', 'Q', 0xC6, 0xD2, 0xC1};

std::uint32_t Le(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

struct Item {
  std::string Header;  // the 56 header bytes
  std::string Name;
  std::string Packed;
};

// Field offsets of the 56-byte item header.
struct Field {
  const char* Name;
  std::size_t Offset;
  int Size;
  bool PlatformReported;  // creation and last-access time
};
constexpr Field kFields[] = {
    {"ItemFlags", 4, 2, false},     {"HeaderSize", 6, 2, false},     {"Method", 8, 1, false},
    {"DictSizeKb", 9, 2, false},    {"FormatVersion", 11, 2, false}, {"Attributes", 13, 4, false},
    {"CreationTime", 17, 8, true},  {"LastAccessTime", 25, 8, true}, {"LastWriteTime", 33, 8, false},
    {"FileCrc", 41, 4, false},      {"HostOs", 45, 1, false},        {"PackedSize", 46, 4, false},
    {"OriginalSize", 50, 4, false}, {"NameLength", 54, 2, false},
};

bool ReadArchive(const char* path, std::vector<Item>& items) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("cannot read %s\n", path);
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < kArchiveHeaderSize || bytes.compare(0, 6, reinterpret_cast<const char*>(kSignature), 6) != 0) {
    std::printf("%s is not an archive\n", path);
    return false;
  }
  std::size_t at = kArchiveHeaderSize;
  while (at < bytes.size()) {
    if (bytes.size() - at < kItemHeaderSize) {
      std::printf("%s: item header at %zu runs past the end\n", path, at);
      return false;
    }
    Item item;
    item.Header = bytes.substr(at, kItemHeaderSize);
    const std::size_t nameLength = Le(item.Header, 54, 2);
    const std::size_t headerSize = Le(item.Header, 6, 2);
    const std::size_t packedSize = Le(item.Header, 46, 4);
    if (headerSize != kItemHeaderSize + nameLength || bytes.size() - at < headerSize ||
        bytes.size() - at - headerSize < packedSize) {
      std::printf("%s: item at %zu runs past the end\n", path, at);
      return false;
    }
    item.Name = bytes.substr(at + kItemHeaderSize, nameLength);
    item.Packed = bytes.substr(at + headerSize, packedSize);
    items.push_back(std::move(item));
    at += headerSize + packedSize;
  }
  return true;
}

std::string Hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool strictMeta = argc == 4 && std::string_view(argv[3]) == "--strict-meta";
  if (argc != 3 && !strictMeta) {
    std::printf("usage: CompareArchives A.ZOQ B.ZOQ [--strict-meta]\n");
    return 2;
  }
  std::vector<Item> a, b;
  if (!ReadArchive(argv[1], a) || !ReadArchive(argv[2], b)) return 2;
  bool same = true;
  if (a.size() != b.size()) {
    std::printf("item count %zu != %zu\n", a.size(), b.size());
    same = false;
  }
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const Item& x = a[i];
    const Item& y = b[i];
    if (x.Name != y.Name) {
      std::printf("item %zu: name [%s] != [%s]\n", i, x.Name.c_str(), y.Name.c_str());
      same = false;
      continue;
    }
    for (const Field& f : kFields) {
      std::uint64_t vx = 0, vy = 0;
      if (f.Size == 8) {
        vx = (std::uint64_t{Le(x.Header, f.Offset + 4, 4)} << 32) | Le(x.Header, f.Offset, 4);
        vy = (std::uint64_t{Le(y.Header, f.Offset + 4, 4)} << 32) | Le(y.Header, f.Offset, 4);
      } else {
        vx = Le(x.Header, f.Offset, f.Size);
        vy = Le(y.Header, f.Offset, f.Size);
      }
      if (vx == vy) continue;
      const bool fails = !f.PlatformReported || strictMeta;
      std::printf("%s %s: %s %s != %s\n", fails ? "DIFFERS" : "note", x.Name.c_str(), f.Name, Hex(vx).c_str(),
                  Hex(vy).c_str());
      if (fails) same = false;
    }
    if (x.Packed != y.Packed) {
      std::printf("DIFFERS %s: packed bytes\n", x.Name.c_str());
      same = false;
    }
  }
  std::printf("%zu items: %s\n", a.size(), same ? "same" : "different");
  return same ? 0 : 1;
}
