// The password garbling of packed data: a repeating XOR with the password's
// bytes. The position in the password runs on across calls, so consecutive
// buffers garble as one continuous stream; the same operation un-garbles.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class PasswordGarbler {
 public:
  void SetPassword(std::string_view text) {
    Password.assign(text);
    Position = 0;
  }
  void ResetPosition() { Position = 0; }
  bool HasPassword() const { return !Password.empty(); }

  // In place; nothing changes without a password.
  void Garble(std::span<std::uint8_t> buffer) { Garble(buffer, buffer); }

  // Garbles `in` into `out` (same size; they may be the same buffer), for a
  // caller whose own bytes must stay as they are.
  void Garble(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    assert(out.size() >= in.size());
    const std::size_t length = Password.size();
    if (length == 0) {
      if (in.data() != out.data()) std::copy(in.begin(), in.end(), out.begin());
      return;
    }
    const auto* key = reinterpret_cast<const std::uint8_t*>(Password.data());
    std::size_t position = Position;
    for (std::size_t i = 0; i < in.size(); ++i) {
      out[i] = static_cast<std::uint8_t>(in[i] ^ key[position]);
      if (++position == length) position = 0;
    }
    Position = position;
  }

 private:
  std::string Password;
  std::size_t Position = 0;
};
