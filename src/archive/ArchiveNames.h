// The archive name as typed becomes ArchiveName (the default extension added)
// and the name of the temporary archive beside it. '/' separates directories
// like '\', so a point in a directory name is never taken for an extension.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kDefaultArchiveExtension = ".ZOQ";
inline constexpr std::string_view kTemporaryExtension = ".$$$";

// The extension of the last path component, with its point; empty when the
// component has no point.
std::string_view GetExtension(std::string_view path);
// The typed name, with ".ZOQ" appended when it has no extension (a bare
// trailing point counts as one).
std::string BuildArchiveName(std::string_view typed);
// ArchiveName with its extension replaced by ".$$$".
std::string BuildTemporaryName(std::string_view archiveName);
// The name would be its own temporary archive.
bool HasTemporaryExtension(std::string_view archiveName);
