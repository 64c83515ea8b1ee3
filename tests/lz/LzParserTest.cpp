#include "lz/LzParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lz/LzParams.h"
#include "lz/LzState.h"
#include "lz/ReferenceMatchFinder.h"
#include "streams/MemoryStreams.h"

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A token as the tests name it: kind, length, distance, repeat number.
struct Token {
  LzTokenKind Kind;
  std::uint32_t Length;
  std::uint32_t Distance;
  std::uint32_t RepNumber;
  bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Token& t) {
  static constexpr const char* kNames[] = {"Literal", "Match", "RepeatMatch"};
  return out << kNames[static_cast<int>(t.Kind)] << "(L " << t.Length << ", D " << t.Distance << ", r " << t.RepNumber
             << ")";
}

Token Literal() { return {LzTokenKind::Literal, 1, 0, 0}; }
Token NewMatch(std::uint32_t distance, std::uint32_t length) { return {LzTokenKind::Match, length, distance, 0}; }
Token Repeat(std::uint32_t number, std::uint32_t distance, std::uint32_t length) {
  return {LzTokenKind::RepeatMatch, length, distance, number};
}

// The parts of the encoder's state updates that the parser depends on, and
// the position marks that decide whether a new distance can be coded.
struct EncoderModel {
  LzState State;
  std::vector<std::uint8_t> StartLength;
  std::vector<std::uint8_t> CopyReach;

  explicit EncoderModel(std::size_t size) : StartLength(size), CopyReach(size) {}

  void Apply(const LzToken& token, std::uint32_t position) {
    const std::uint32_t length = token.Length;
    for (std::uint32_t i = 0; i < length; ++i) {
      StartLength[position + i] = 0;
      CopyReach[position + i] = 1;
    }
    if (token.Kind == LzTokenKind::Literal) {
      State.AfterMatch = false;
      return;
    }
    StartLength[position] = static_cast<std::uint8_t>(length);
    for (std::uint32_t k = 0; k + 1 < length; ++k) {
      const std::uint32_t source = position - token.Distance - 1 + k;
      if (CopyReach[source] < length - k) CopyReach[source] = static_cast<std::uint8_t>(length - k);
    }
    if (token.Kind == LzTokenKind::RepeatMatch) {
      State.TakeRepeat(token.RepNumber);
    } else {
      State.PushDistance(token.Distance);
    }
    State.AfterMatch = length != kMaxMatchLength;
  }
};

std::uint32_t ClassOf(std::uint32_t distance, const LzParams& params) {
  for (std::uint32_t j = 0; j + 1 < params.ClassCount; ++j) {
    if (distance < params.Classes[j + 1].Start) return j;
  }
  return params.ClassCount - 1;
}

// Parses `data` as the encoder would and checks every guarantee the encoder
// relies on; returns the tokens.
std::vector<Token> Parse(std::span<const std::uint8_t> data, std::uint32_t dictSizeKb) {
  LzParams params;
  SetDictionarySize(dictSizeKb, params);
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  MemoryInStream source(data);
  LzParser parser(source, params.WindowSize, size);
  EncoderModel encoder(size);
  std::vector<Token> tokens;
  std::uint32_t position = 0;
  while (position < size) {
    EXPECT_EQ(parser.Position(), position);
    const LzToken token = parser.GetNext(encoder.State);
    tokens.push_back({token.Kind, token.Length, token.Distance, token.RepNumber});
    EXPECT_EQ(parser.CurrentByte(), data[position]) << position;
    if (token.Kind != LzTokenKind::Literal) {
      const std::uint32_t length = token.Length;
      const std::uint32_t distance = token.Distance;
      EXPECT_GE(length, 2u);
      EXPECT_LE(length, kMaxMatchLength);
      EXPECT_LE(position + length, size);
      EXPECT_LT(distance, position);
      EXPECT_LT(distance, params.WindowSize);
      if (length < 2 || position + length > size || distance >= position) return tokens;
      for (std::uint32_t i = 0; i < length; ++i) {
        if (data[position + i] != data[position - distance - 1 + i]) {
          ADD_FAILURE() << "match at " << position << " is not real";
          return tokens;
        }
      }
      EXPECT_EQ(parser.MatchLastByte(), data[position + length - 1]);
      EXPECT_EQ(parser.MatchNextByte(), data[position - distance - 1 + length]);
      if (token.Kind == LzTokenKind::RepeatMatch) {
        EXPECT_EQ(encoder.State.Reps[token.RepSlot], distance);
        EXPECT_EQ(token.RepNumber, encoder.State.RepeatOfSlot(token.RepSlot));
        // No symbol codes the most recent distance right after a short match.
        EXPECT_FALSE(encoder.State.AfterMatch && token.RepNumber == 0) << "at " << position;
      } else {
        for (std::uint32_t rep : encoder.State.Reps) EXPECT_NE(rep, distance);
        EXPECT_GE(length, kMinMatchLength[ClassOf(distance, params)]) << "at " << position;
        // The weighted low bits cannot code a source that an earlier match
        // already copied this far from.
        if (distance >= kClass1Start) {
          EXPECT_LT(encoder.CopyReach[position - distance - 1], length) << "at " << position;
        }
      }
    }
    encoder.Apply(token, position);
    parser.Advance(token.Length);
    position += token.Length;
  }
  EXPECT_EQ(parser.Position(), size);
  return tokens;
}

TEST(LzParser, AcceptLengthKeepsTheClassMinimum) {
  struct Row {
    std::uint32_t Length, Distance, Accepted;
  };
  const Row rows[] = {{0, 0, 1},    {1, 0, 1},    {2, 47, 2},     {2, 48, 1},     {3, 48, 3},     {3, 2287, 3},
                      {3, 2288, 1}, {4, 2288, 4}, {4, 196079, 4}, {4, 196080, 1}, {5, 196080, 5}, {252, 1048047, 252}};
  for (const Row& row : rows) {
    EXPECT_EQ(LzParser::AcceptLength(row.Length, row.Distance), row.Accepted) << row.Length << " " << row.Distance;
  }
}

struct TokenCase {
  const char* Name;
  std::string Input;
  std::vector<Token> Tokens;
};

std::string Alphabets() {
  std::string text;
  for (char c = 'A'; c <= 'Z'; ++c) text += c;
  for (char c = 'a'; c <= 'z'; ++c) text += c;
  for (char c = 'A'; c <= 'J'; ++c) text += c;
  return text;
}

std::vector<Token> Literals(std::size_t count, std::vector<Token> then = {}) {
  std::vector<Token> tokens(count, Literal());
  tokens.insert(tokens.end(), then.begin(), then.end());
  return tokens;
}

class LzParserTokens : public ::testing::TestWithParam<TokenCase> {};

// The token sequences of the format's examples, with the 2 KB dictionary.
TEST_P(LzParserTokens, ChoosesTheTokensOfTheExamples) {
  EXPECT_EQ(Parse(Bytes(GetParam().Input), 2), GetParam().Tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, LzParserTokens,
    ::testing::Values(TokenCase{"OneByte", "a", Literals(1)}, TokenCase{"ThreeLiterals", "abc", Literals(3)},
                      // Only distance 0 is below position 1; it repeats as number 0.
                      TokenCase{"TenEqual", "aaaaaaaaaa", {Literal(), Repeat(0, 0, 9)}},
                      // The initial distance value 2 is repeat number 2.
                      TokenCase{"RepeatOfInitialDistance", "abcabcabcabcabd",
                                Literals(3, {Repeat(2, 2, 11), Literal()})},
                      TokenCase{"NewDistanceClass0", "abcdefghxyzabcdefgh", Literals(11, {NewMatch(10, 8)})},
                      TokenCase{"NewDistanceClass1", Alphabets(), Literals(52, {NewMatch(51, 10)})},
                      // The initial distance value 1 at position 2, repeat number 3.
                      TokenCase{"InitialDistanceOne", "xyxyxyxyxy", Literals(2, {Repeat(3, 1, 8)})}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.Name); });

// High bytes that never form letters; random, so that matches within them
// are rare and short.
std::vector<std::uint8_t> Filler(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(size);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(0x80 + random() % 128);
  return data;
}

void Place(std::vector<std::uint8_t>& data, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
}

struct FillCase {
  const char* Name;
  std::uint32_t DictSizeKb;
  std::vector<std::pair<std::uint32_t, std::string>> Strings;  // position, text
  std::uint32_t At;
  std::uint32_t Length;    // of the look-ahead entry at At
  std::uint32_t Distance;  // when Length >= 2
};

class LzParserFill : public ::testing::TestWithParam<FillCase> {};

// Which finder's match a look-ahead entry takes.
TEST_P(LzParserFill, EntryTakesTheRightFinder) {
  const FillCase& c = GetParam();
  std::vector<std::uint8_t> data = Filler(c.At + 400, 77);
  for (const auto& [at, text] : c.Strings) Place(data, at, text);
  LzParams params;
  SetDictionarySize(c.DictSizeKb, params);
  MemoryInStream source(data);
  LzParser parser(source, params.WindowSize, static_cast<std::uint32_t>(data.size()));
  for (std::uint32_t i = 0; i < c.At; ++i) parser.Advance(1);
  const LookaheadEntry& entry = parser.Lookahead(0);
  EXPECT_EQ(entry.Length, c.Length);
  if (c.Length >= 2) {
    EXPECT_EQ(entry.Distance, c.Distance);
  }
  EXPECT_EQ(entry.CurrentByte, data[c.At]);
  EXPECT_EQ(entry.LastByte, data[c.At + entry.Length - 1]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LzParserFill,
    ::testing::Values(
        FillCase{"TwoBytesNear", 2, {{100, "xyQ"}, {148, "xyR"}}, 148, 2, 47},
        FillCase{"TwoBytesTooFar", 2, {{100, "xyQ"}, {149, "xyR"}}, 149, 1, 0},
        FillCase{"ThreeBytesNear", 4, {{100, "kpqQ"}, {2388, "kpqR"}}, 2388, 3, 2287},
        // Too far for three bytes, and gone from the hash table.
        FillCase{"ThreeBytesTooFar", 4, {{100, "kpqQ"}, {2389, "kpqR"}}, 2389, 1, 0},
        // Four bytes far away against three bytes 15 back: the limit is
        // (14 + 32) * 128 = 5888.
        FillCase{"FourBytesBeyondLimitLoseToHash", 8, {{100, "abcdQ"}, {5975, "abcZ"}, {5990, "abcdR"}}, 5990, 3, 14},
        FillCase{"FourBytesAtLimitWin", 8, {{100, "abcdQ"}, {5974, "abcZ"}, {5989, "abcdR"}}, 5989, 4, 5888},
        FillCase{"FiveBytesAlwaysWin", 8, {{100, "abcdeQ"}, {7086, "abcZ"}, {7101, "abcdeR"}}, 7101, 5, 7000},
        // Four bytes beyond class 4's start: no match, the hash match wins.
        FillCase{"FourBytesTooFarForClass", 256, {{100, "abcdQ"}, {196166, "abcZ"}, {196181, "abcdR"}}, 196181, 3, 14}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.Name); });

// Equal lengths at P and P + 1 and a literal after the match at P: a new
// distance at P + 1 no farther than P's makes P a literal.
TEST(LzParser, NearerEqualMatchAtNextPositionSendsLiteralFirst) {
  struct Row {
    std::uint32_t SecondAt;  // where the P + 1 string occurs earlier
    std::vector<Token> AtP;
  };
  const std::uint32_t p = 1000;
  const Row rows[] = {
      {200, {Literal(), NewMatch(p - 200, 4)}},  // nearer: literal, then the match at P + 1
      {50, {NewMatch(p - 101, 4)}},              // farther: the match at P
  };
  for (const Row& row : rows) {
    std::vector<std::uint8_t> data = Filler(p + 300, 5);
    Place(data, 100, "uvwx!");
    Place(data, row.SecondAt, "vwxy#");
    Place(data, p, "uvwxy$");
    const std::vector<Token> tokens = Parse(data, 2);
    // Find the token that starts at P.
    std::uint32_t position = 0;
    std::size_t index = 0;
    while (position < p) position += tokens[index++].Length;
    ASSERT_EQ(position, p);
    for (std::size_t k = 0; k < row.AtP.size(); ++k) EXPECT_EQ(tokens[index + k], row.AtP[k]) << row.SecondAt;
  }
}

struct GuaranteeCase {
  const char* Name;
  InputKind Kind;
  std::size_t Size;
  std::uint32_t DictSizeKb;
};

class LzParserGuarantees : public ::testing::TestWithParam<GuaranteeCase> {};

// Every token is one the encoder can code, and the bytes it reads are right.
TEST_P(LzParserGuarantees, TokensAreCodable) {
  const GuaranteeCase& c = GetParam();
  const std::vector<std::uint8_t> data = MakeInput(c.Kind, c.Size, 99);
  const std::vector<Token> tokens = Parse(data, c.DictSizeKb);
  std::size_t covered = 0;
  for (const Token& t : tokens) covered += t.Length;
  EXPECT_EQ(covered, data.size());
}

INSTANTIATE_TEST_SUITE_P(Inputs, LzParserGuarantees,
                         ::testing::Values(GuaranteeCase{"Empty", InputKind::Random, 0, 2},
                                           GuaranteeCase{"Item299", InputKind::SmallAlphabet2, 299, 2},
                                           GuaranteeCase{"Item301", InputKind::Runs, 301, 2},
                                           GuaranteeCase{"Binary", InputKind::SmallAlphabet2, 40000, 2},
                                           GuaranteeCase{"Text", InputKind::Text, 100000, 4},
                                           GuaranteeCase{"Runs", InputKind::Runs, 70000, 64},
                                           GuaranteeCase{"Copies", InputKind::Copies, 150000, 16},
                                           GuaranteeCase{"CopiesLarge", InputKind::Copies, 150000, 1024},
                                           GuaranteeCase{"Random", InputKind::Random, 100000, 8}),
                         [](const ::testing::TestParamInfo<GuaranteeCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
