// Splits a command line into switches, looked up in a table of names, and
// plain words (command, archive name, file masks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How the characters after a switch name are read.
enum class SwitchKind : std::uint8_t {
  Plain = 0,   // nothing; a switch character, a space or the end must follow
  Number = 1,  // ':' and 1 to 9 decimal digits (/X:25)
  String = 3,  // the run up to the next space, at least one character (-oC:\OUT)
};

struct SwitchSpec {
  std::string_view Name;  // upper case
  SwitchKind Kind = SwitchKind::Plain;
};

struct SwitchState {
  bool Present = false;
  std::int32_t Number = 0;          // kind Number
  std::optional<std::string> Text;  // kind String, absent until given
};

class SwitchParser {
 public:
  static constexpr std::size_t kMaxWords = 100;

  enum class Status {
    Ok,
    BadSwitch,     // unknown name, given twice, or a malformed argument
    TooManyWords,  // more than kMaxWords words
  };

  // Which characters start a switch; by default those of the platform.
  using SwitchCharTest = bool (*)(char);

  // Parses `line` against `table`; switch names match case-insensitively,
  // words and string arguments keep their case. Forgets an earlier parse.
  [[nodiscard]] Status Parse(std::string_view line, std::span<const SwitchSpec> table);
  [[nodiscard]] Status Parse(std::string_view line, std::span<const SwitchSpec> table, SwitchCharTest isSwitchChar);

  // Row i of the table given to Parse.
  const SwitchState& Switch(std::size_t row) const { return States.at(row); }
  bool IsPresent(std::size_t row) const { return Switch(row).Present; }

  std::size_t WordCount() const { return Words.size(); }
  const std::string& Word(std::size_t i) const { return Words.at(i); }
  std::string& Word(std::size_t i) { return Words.at(i); }

 private:
  std::vector<SwitchState> States;
  std::vector<std::string> Words;
};
