// A fixture that runs each test inside a fresh temporary directory (the scan
// and relative file names work on the current directory), and a helper that
// sets the time zone for the time conversions.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/TempDir.h"

class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path());
  }
  void TearDown() override { std::filesystem::current_path(Previous); }

  TempDir Dir;
  std::filesystem::path Previous;
};

// Sets TZ for its lifetime and restores the old value afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) Old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (Old)
      setenv("TZ", Old->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> Old;
};
