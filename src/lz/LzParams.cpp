/*
 * Turns a dictionary size into distance classes laid end to end. A table row gives the class count
 * and the last class's unit count; earlier classes keep their default counts, and the window size
 * is where the last class ends.
 */
#include "lz/LzParams.h"

#include "common/Exceptions.h"

namespace {

struct DictionaryRow {
  std::uint32_t DictSizeKb;
  std::uint32_t ClassCount;
  std::uint32_t LastUnitCount;
};

constexpr std::array<DictionaryRow, 9> kDictionaryTable = {{
    {2, 2, 140},
    {4, 3, 7},
    {8, 3, 23},
    {16, 3, 55},
    {64, 4, 5},
    {128, 5, 8},
    {256, 6, 8},
    {512, 6, 40},
    {1024, 6, 104},
}};

const DictionaryRow* FindRow(std::uint32_t dictSizeKb) {
  for (const DictionaryRow& row : kDictionaryTable)
    if (row.DictSizeKb == dictSizeKb) return &row;
  return nullptr;
}

}  // namespace

bool IsValidDictionarySize(std::uint32_t dictSizeKb) { return FindRow(dictSizeKb) != nullptr; }

void SetDictionarySize(std::uint32_t dictSizeKb, LzParams& params) {
  const DictionaryRow* row = FindRow(dictSizeKb);
  if (row == nullptr) throw TTMyExceptionMessage("Bad Dict Size");
  // Clears classes left from an earlier, larger size; a bad size has thrown before params is
  // touched.
  params = LzParams{};
  params.DictSizeKb = dictSizeKb;
  params.ClassCount = row->ClassCount;
  std::uint32_t start = 0;
  for (std::uint32_t j = 0; j < row->ClassCount; ++j) {
    DistanceClass& c = params.Classes[j];
    c.Start = start;
    c.UnitBits = kDistanceUnitBits[j];
    c.Unit = 1u << c.UnitBits;
    c.UnitCount = j + 1 == row->ClassCount ? row->LastUnitCount : kDistanceUnitCounts[j];
    // Class 1 starts at 48 with 140 units of 16: Split 46, HighCount 94, LowFull 768, HighStart
    // 784, HighFull 2272, next start 2288.
    c.Split = j < 2 ? c.UnitCount / 3 : c.UnitCount / 2;
    c.HighCount = c.UnitCount - c.Split;
    c.LowFull = c.Start + c.Unit * (c.Split - 1);
    c.HighStart = c.Start + c.Unit * c.Split;
    c.HighFull = c.Start + c.Unit * (c.UnitCount - 1);
    start += c.Unit * c.UnitCount;
  }
  params.WindowSize = start;
}
