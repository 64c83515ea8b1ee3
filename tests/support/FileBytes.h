// A whole file written from bytes (its directories made first) and read
// back into a string, for the tests' fixtures and checks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFileBytes(const std::filesystem::path& path);
