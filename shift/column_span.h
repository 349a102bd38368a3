// Half-open spans of columns, computed in 64 bits and clamped into a range.
#pragma once

#include <algorithm>
#include <cstdint>

struct ColumnSpan {
  int32_t begin;
  int32_t end;
  int32_t size() const { return end - begin; }
};

// [begin, end) clamped into [lo, hi); an empty result sits at the clamped begin,
// so that [lo, result.begin) and [result.end, hi) cover the rest of [lo, hi).
inline ColumnSpan ClampSpan(int64_t begin, int64_t end, int32_t lo, int32_t hi) {
  const int64_t b = std::clamp<int64_t>(begin, lo, hi);
  const int64_t e = std::clamp<int64_t>(end, b, hi);
  return ColumnSpan{static_cast<int32_t>(b), static_cast<int32_t>(e)};
}
