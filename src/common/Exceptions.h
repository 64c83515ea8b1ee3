// The exception family that carries every run-ending error up to the entry
// point, which prints it and turns it into the process exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Thrown alone after a command-line error has already been printed.
struct TTMyException {};

struct TTMyExceptionCode : virtual TTMyException {
  explicit TTMyExceptionCode(std::int32_t code) : Code(code) {}
  std::int32_t Code;
};

struct TTMyExceptionMessage : virtual TTMyException {
  explicit TTMyExceptionMessage(std::string_view message) : Message(message) {}
  std::string Message;
};

struct TTMyExceptionCodeMessage : TTMyExceptionCode, TTMyExceptionMessage {
  TTMyExceptionCodeMessage(std::int32_t code, std::string_view message)
      : TTMyExceptionCode(code), TTMyExceptionMessage(message) {}
};
