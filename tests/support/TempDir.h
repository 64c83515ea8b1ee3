// A fresh temporary directory per test, removed afterwards with everything
// in it, read-only entries included.
#pragma once

#include <filesystem>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return Root; }

 private:
  std::filesystem::path Root;
};
