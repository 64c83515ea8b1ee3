// One directory's entries through FindFirstFileA / FindNextFileA, sorted by
// upper-cased name so that the walk is the same on every file system (FAT
// returns entries in creation order, NTFS in its own collation).
#include "platform/DirectoryListing.h"

#include <algorithm>

#include "common/AsciiCase.h"
#include "platform/File.h"
#include "platform/win32/WindowsApi.h"

namespace {

// Upper-cased names first, raw bytes to break ties, so the order is total.
bool ComesBefore(const DirectoryEntry& a, const DirectoryEntry& b) {
  const auto upperLess = [](char x, char y) { return UpperAsciiByte(x) < UpperAsciiByte(y); };
  if (std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(), upperLess)) return true;
  if (std::lexicographical_compare(b.Name.begin(), b.Name.end(), a.Name.begin(), a.Name.end(), upperLess)) return false;
  return std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

FileTime FromWindows(const FILETIME& t) { return FileTime{t.dwLowDateTime, t.dwHighDateTime}; }

// A file named like a DOS device (CON, PRN, AUX, NUL, COM1..9, LPT1..9, with
// any extension and trailing spaces) cannot be opened as a file: the name
// reaches the device. Such an entry turns up where another system made the
// file (a Linux tree seen through wine, a network share); the walk passes it
// over, as the POSIX walk passes over pipes and devices.
bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  UpperCaseAscii(upper);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

DirectoryEntry ToEntry(const WIN32_FIND_DATAA& found) {
  DirectoryEntry entry;
  entry.Name = found.cFileName;
  entry.Attributes = found.dwFileAttributes;
  // A directory that is a reparse point (junction, symbolic link) may lead
  // back up the tree; the walk must not enter it.
  if ((entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    entry.Attributes |= kAttributeLink;
  if ((entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsDeviceName(entry.Name))
    entry.Attributes |= kAttributeLink;
  entry.Size = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  entry.CreationTime = FromWindows(found.ftCreationTime);
  entry.LastAccessTime = FromWindows(found.ftLastAccessTime);
  entry.LastWriteTime = FromWindows(found.ftLastWriteTime);
  return entry;
}

}  // namespace

bool ListDirectory(std::string_view directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const std::string pattern = win32::AllEntriesPattern(directory);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string_view name = found.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back(ToEntry(found));
  } while (FindNextFileA(search, &found) != 0);
  FindClose(search);

  // The search data carries no identity; it is read from each entry so that
  // the archive is recognised under any spelling of its name.
  std::string path(directory);
  if (!path.empty() && path.back() != '\\') path += '\\';
  const std::size_t prefix = path.size();
  for (DirectoryEntry& entry : entries) {
    path.resize(prefix);
    path += entry.Name;
    // Not for an entry the walk skips: opening a device name reaches the
    // device.
    if ((entry.Attributes & kAttributeLink) != 0 || !GetFileIdentity(path, entry.Id)) entry.Id = FileId{};
  }
  std::sort(entries.begin(), entries.end(), ComesBefore);
  return true;
}
