/*
 * Scans the line once from left to right, taking a switch or a word at each position that is not a
 * space. A switch name is looked up in the caller's table, and its row there also selects the
 * state to fill, so results are read back by row number. The first error stops the scan and leaves
 * the states and words gathered so far.
 */
#include "cli/SwitchParser.h"

#include <algorithm>

#include "common/AsciiCase.h"
#include "platform/Console.h"

namespace {

constexpr std::size_t kMaxNumberDigits = 9;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The row whose name matches at `p` and is the longest such name; the earlier
// row wins a tie. Names that would reach past the end do not match.
std::optional<std::size_t> FindLongestName(std::string_view line, std::size_t p, std::span<const SwitchSpec> table) {
  std::optional<std::size_t> best;
  for (std::size_t row = 0; row < table.size(); ++row) {
    const std::string_view name = table[row].Name;
    // The subtraction cannot wrap, because p never passes the end of the line.
    if (name.empty() || name.size() > line.size() - p) {
      continue;
    }
    bool matches = true;
    for (std::size_t i = 0; i < name.size() && matches; ++i) {
      matches = UpperAscii(line[p + i]) == UpperAscii(name[i]);
    }
    // With rows MD2 and MD256, the text "MD256" matches both names, and the longer one must win or
    // "56" would be left over.
    if (matches && (!best || name.size() > table[*best].Name.size())) {
      best = row;
    }
  }
  return best;
}

}  // namespace

SwitchParser::Status SwitchParser::Parse(std::string_view line, std::span<const SwitchSpec> table) {
  return Parse(line, table, IsSwitchChar);
}

SwitchParser::Status SwitchParser::Parse(std::string_view line, std::span<const SwitchSpec> table,
                                         SwitchCharTest isSwitchChar) {
  States.assign(table.size(), SwitchState{});
  Words.clear();

  const std::size_t end = line.size();
  // What may follow a plain switch or the digits of a number switch.
  auto endsSwitch = [&](std::size_t q) { return q == end || line[q] == ' ' || isSwitchChar(line[q]); };

  std::size_t p = 0;
  while (p < end) {
    if (line[p] == ' ') {
      ++p;
      continue;
    }
    if (!isSwitchChar(line[p])) {
      // Without a further space, find gives npos and min cuts it to the end. A switch character
      // inside a word does not end it.
      const std::size_t wordEnd = std::min(line.find(' ', p), end);
      if (Words.size() == kMaxWords) {
        return Status::TooManyWords;
      }
      Words.emplace_back(line.substr(p, wordEnd - p));
      p = wordEnd;
      continue;
    }

    ++p;  // the switch character
    const std::optional<std::size_t> row = FindLongestName(line, p, table);
    if (!row) {
      return Status::BadSwitch;
    }
    p += table[*row].Name.size();
    SwitchState& state = States[*row];
    if (state.Present) {
      return Status::BadSwitch;
    }
    state.Present = true;

    switch (table[*row].Kind) {
      case SwitchKind::Number: {
        if (p == end || line[p] != ':') {
          return Status::BadSwitch;
        }
        std::size_t digitsEnd = p + 1;
        while (digitsEnd < end && IsDigit(line[digitsEnd])) {
          ++digitsEnd;
        }
        const std::size_t digits = digitsEnd - (p + 1);
        // Ten digits are refused even when the value would fit, as in 0000000025.
        if (digits == 0 || digits > kMaxNumberDigits || !endsSwitch(digitsEnd)) {
          return Status::BadSwitch;
        }
        std::int32_t value = 0;  // nine digits always fit
        for (std::size_t i = p + 1; i < digitsEnd; ++i) {
          // For ":25" the value goes from 0 to 2 to 25.
          value = value * 10 + (line[i] - '0');
        }
        state.Number = value;
        p = digitsEnd;
        break;
      }
      case SwitchKind::String: {
        // Only a space ends the text, so a switch character inside it belongs to the argument and
        // no second switch can follow directly.
        const std::size_t textEnd = std::min(line.find(' ', p), end);
        if (textEnd == p) {
          return Status::BadSwitch;
        }
        state.Text.emplace(line.substr(p, textEnd - p));
        p = textEnd;
        break;
      }
      default:
        // Plain switches may be joined: where '/' starts a switch, "/R/Y" gives two, while "/RX"
        // fails unless a longer name matches.
        if (!endsSwitch(p)) {
          return Status::BadSwitch;
        }
        break;
    }
  }
  return Status::Ok;
}
