#include "lz/PositionMarksScan.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZOQ_MARKS_SCAN_X86 1
#include <immintrin.h>
#else
#define ZOQ_MARKS_SCAN_X86 0
#endif

namespace {

std::uint32_t ScanPortable(const std::uint16_t* end, std::uint32_t chunks, std::uint32_t length,
                           std::uint64_t* blocks) {
  std::uint32_t total = 0;
  for (std::uint32_t b = 0; b < 2 * chunks; ++b) {
    const std::uint16_t* block = end - kScanBlock * (b + 1);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < kScanBlock; ++i) sum += MarkWeight(block[i], length);
    blocks[b] = sum;
    total += sum;
  }
  return total;
}

#if ZOQ_MARKS_SCAN_X86

// The weights of eight entries in 16-bit lanes: (low byte < length) and
// then 1, or 6 where the high byte equals length. The marks are below 2^16
// and length below 256, so the signed compare is exact.
__attribute__((target("sse2"))) inline __m128i WeightsSse2(const std::uint16_t* entries, __m128i length) {
  const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
  const __m128i reach = _mm_and_si128(marks, _mm_set1_epi16(0xFF));
  const __m128i start = _mm_srli_epi16(marks, 8);
  const __m128i counted = _mm_cmpgt_epi16(length, reach);
  const __m128i started = _mm_cmpeq_epi16(start, length);
  const __m128i weight = _mm_add_epi16(_mm_and_si128(started, _mm_set1_epi16(5)), _mm_set1_epi16(1));
  return _mm_and_si128(counted, weight);
}

// A chunk is two blocks: the upper eight entries are block 2c (the nearer
// candidates), the lower eight block 2c + 1. Packed to bytes, one sum of
// absolute differences against zero gives both block sums.
__attribute__((target("sse2"))) std::uint32_t ScanSse2(const std::uint16_t* end, std::uint32_t chunks,
                                                       std::uint32_t length, std::uint64_t* blocks) {
  const __m128i len = _mm_set1_epi16(static_cast<short>(length));
  __m128i total = _mm_setzero_si128();
  for (std::uint32_t c = 0; c < chunks; ++c) {
    const std::uint16_t* chunk = end - kScanChunk * (c + 1);
    const __m128i nearer = WeightsSse2(chunk + kScanBlock, len);
    const __m128i farther = WeightsSse2(chunk, len);
    const __m128i sums = _mm_sad_epu8(_mm_packus_epi16(nearer, farther), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 2 * c), sums);
    total = _mm_add_epi64(total, sums);
  }
  total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
}

__attribute__((target("avx2"))) inline __m256i WeightsAvx2(const std::uint16_t* entries, __m256i length) {
  const __m256i marks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries));
  const __m256i reach = _mm256_and_si256(marks, _mm256_set1_epi16(0xFF));
  const __m256i start = _mm256_srli_epi16(marks, 8);
  const __m256i counted = _mm256_cmpgt_epi16(length, reach);
  const __m256i started = _mm256_cmpeq_epi16(start, length);
  const __m256i weight = _mm256_add_epi16(_mm256_and_si256(started, _mm256_set1_epi16(5)), _mm256_set1_epi16(1));
  return _mm256_and_si256(counted, weight);
}

// Two chunks per step. In a 32-byte register chunk c holds block 2c + 1 in
// its lower half and block 2c in its upper half; packing chunks c and c + 1
// to bytes works per half, so the four sums come out as blocks 2c + 1,
// 2c + 3, 2c, 2c + 2 and one permutation puts them in order.
__attribute__((target("avx2"))) std::uint32_t ScanAvx2(const std::uint16_t* end, std::uint32_t chunks,
                                                       std::uint32_t length, std::uint64_t* blocks) {
  const __m256i len = _mm256_set1_epi16(static_cast<short>(length));
  __m256i total = _mm256_setzero_si256();
  std::uint32_t c = 0;
  for (; c + 2 <= chunks; c += 2) {
    const __m256i first = WeightsAvx2(end - kScanChunk * (c + 1), len);
    const __m256i second = WeightsAvx2(end - kScanChunk * (c + 2), len);
    __m256i sums = _mm256_sad_epu8(_mm256_packus_epi16(first, second), _mm256_setzero_si256());
    sums = _mm256_permute4x64_epi64(sums, _MM_SHUFFLE(1, 3, 0, 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(blocks + 2 * c), sums);
    total = _mm256_add_epi64(total, sums);
  }
  if (c < chunks) {
    const __m256i first = WeightsAvx2(end - kScanChunk * (c + 1), len);
    __m256i sums = _mm256_sad_epu8(_mm256_packus_epi16(first, _mm256_setzero_si256()), _mm256_setzero_si256());
    // Blocks 2c + 1, -, 2c, -: bring 2c and 2c + 1 to the lower half.
    sums = _mm256_permute4x64_epi64(sums, _MM_SHUFFLE(3, 1, 0, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 2 * c), _mm256_castsi256_si128(sums));
    total = _mm256_add_epi64(total, sums);
  }
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  half = _mm_add_epi64(half, _mm_unpackhi_epi64(half, half));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(half));
}

#endif

}  // namespace

bool MarksScanAvailable(MarksScanKind kind) {
  switch (kind) {
    case MarksScanKind::Portable:
      return true;
#if ZOQ_MARKS_SCAN_X86
    case MarksScanKind::Sse2:
      return __builtin_cpu_supports("sse2");
    case MarksScanKind::Avx2:
      return __builtin_cpu_supports("avx2");
#else
    case MarksScanKind::Sse2:
    case MarksScanKind::Avx2:
      return false;
#endif
  }
  return false;
}

MarksScanFunction MarksScanFor(MarksScanKind kind) {
  switch (kind) {
#if ZOQ_MARKS_SCAN_X86
    case MarksScanKind::Sse2:
      return ScanSse2;
    case MarksScanKind::Avx2:
      return ScanAvx2;
#endif
    default:
      return ScanPortable;
  }
}

MarksScanFunction BestMarksScan() {
  // The CPU's features do not change while the process runs: the choice is
  // made once, by the first coder built, and only read afterwards.
  static const MarksScanFunction best = [] {
    for (MarksScanKind kind : {MarksScanKind::Avx2, MarksScanKind::Sse2})
      if (MarksScanAvailable(kind)) return MarksScanFor(kind);
    return MarksScanFor(MarksScanKind::Portable);
  }();
  return best;
}
