// The console texts of the archive commands, built the way a user sees them
// column by column, for byte-for-byte comparison with the binary's output.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/RunBinary.h"
#include "support/TempDir.h"

// The banner line the binary prints first on every run (its wording belongs
// to the front end; these tests take it from a run without arguments).
inline const std::string& Banner() {
  static const std::string banner = [] {
    TempDir dir;
    const std::string out = RunZoq({}, dir.Path()).Out;
    return out.substr(0, out.find('\n', 1) + 1);
  }();
  return banner;
}

inline std::string Format(const char* format, unsigned long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

inline unsigned long RatioOf(std::uint32_t part, std::uint32_t whole) {
  return part == whole || whole == 0 ? 100 : static_cast<unsigned long>(std::uint64_t{part} * 100 / whole);
}

// Text, two spaces, padded with spaces to a multiple of 75 columns.
inline std::string ReportLine(std::string text) {
  text += "  ";
  if (text.size() % 75 != 0) text.append(75 - text.size() % 75, ' ');
  return text;
}
inline const std::string kColumnReturn(22, '\b');
inline std::string SizeColumn(std::uint32_t n) { return Format("%10lu ", n); }
inline std::string PercentLine(std::uint32_t packed, std::uint32_t original) {
  return Format("%3lu%%\n", RatioOf(packed, original));
}
inline std::string Totals(std::uint32_t count, std::uint32_t original, std::uint32_t packed) {
  return std::string(79, '-') + "\n" + ReportLine("  " + std::to_string(count) + " file(s)") + kColumnReturn +
         SizeColumn(original) + SizeColumn(packed) + PercentLine(packed, original);
}

// The running percentages of a stored item of `size` bytes: one report per
// block of 61440 bytes while the step (a percent of the size, at least
// `minimumStep`) is below a block.
inline std::string StoreProgress(std::uint32_t size, std::uint32_t minimumStep) {
  std::string text;
  if (size == 0) return text;
  const std::uint32_t step = std::max(size / 100, minimumStep);
  std::uint64_t done = 0;
  std::uint64_t limit = std::min<std::uint64_t>(size, step);
  while (done < size) {
    do {
      done = std::min<std::uint64_t>(size, done + 61440);
    } while (done < limit && done < size);
    text += Format("%3lu%%\b\b\b\b", RatioOf(static_cast<std::uint32_t>(done), size));
    limit = std::min<std::uint64_t>(size, step + done);
  }
  return text;
}
inline std::string AddProgress(std::uint32_t size) { return StoreProgress(size, 1000); }
inline std::string ExtractProgress(std::uint32_t size) { return StoreProgress(size, 10000); }

// The line of one file added by "a" to a new archive, stored.
inline std::string CreateLine(const std::string& name, std::uint32_t size) {
  return ReportLine("Adding " + name) + kColumnReturn + SizeColumn(size) + AddProgress(size) + SizeColumn(size) +
         PercentLine(size, size);
}
// The line of one file added by "a" to an existing archive, stored.
inline std::string UpdateLine(const std::string& name, std::uint32_t size) {
  return ReportLine("Adding " + name) + AddProgress(size) + PercentLine(size, size);
}
// The line of one stored item that "x", "e" or "t" handled ("Testing a.txt").
inline std::string ItemLine(const std::string& text, std::uint32_t size) {
  return ReportLine(text) + kColumnReturn + SizeColumn(size) + SizeColumn(size) + ExtractProgress(size) + "  Ok\n";
}

// Sets a file's modification time to a UTC calendar second.
inline void SetWriteTime(const std::filesystem::path& path, std::chrono::sys_seconds when) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
}
inline std::chrono::sys_seconds Utc(int y, unsigned mo, unsigned d, int h, int mi) {
  return std::chrono::sys_days{std::chrono::year{y} / mo / d} + std::chrono::hours{h} + std::chrono::minutes{mi};
}
