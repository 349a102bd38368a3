#include "tools/zelvane/estimate_command/picture_cuts.h"

#include <algorithm>
#include <cmath>

namespace {

// A cut changes the cells by at least this much (8-bit codes) ...
constexpr double kLeastCutChange = 3.0;
// ... and by this many times the usual change of the frames before it,
// which is taken as at least kQuietChange.
constexpr double kCutOverMotion = 4.0;
constexpr double kQuietChange = 0.75;
// Black: every cell at most this far above the black level, and the cells
// within kBlackSpread of each other.
constexpr float kBlackCeiling = 16.0f + 12.0f;
constexpr float kBlackSpread = 6.0f;

// The sum of every fourth sample of a row from sample `from` up to `to`:
// bytes, or little-endian two-byte samples.
uint32_t SumEveryFourth(const uint8_t* row, int32_t from, int32_t to) {
  uint32_t sum = 0;
  for (int32_t x = from; x < to; x += 4) sum += row[x];
  return sum;
}

uint32_t SumEveryFourthWide(const uint8_t* row, int32_t from, int32_t to) {
  uint32_t sum = 0;
  for (int32_t x = from; x < to; x += 4)
    sum += static_cast<uint32_t>(row[2 * x]) | static_cast<uint32_t>(row[2 * x + 1]) << 8;
  return sum;
}

}  // namespace

FrameSignature SignatureOfFrame(const Y4mFormat& format, const uint8_t* luma) {
  FrameSignature signature;
  const int32_t width = format.width;
  const int32_t fieldRows = format.height / 2;
  const bool wide = BytesPerSample(format) == 2;
  const float scale = 1.0f / static_cast<float>(1 << (format.bitDepth - 8));
  std::array<double, 2 * kCutGridCells> sums = {};
  std::array<int32_t, 2 * kCutGridCells> counts = {};
  if (fieldRows < 1) return signature;
  // Sample x (a multiple of 4) lies in column x * kCutGridColumns / width,
  // so column c holds the multiples of 4 from ceil(c * width / columns) on.
  std::array<int32_t, kCutGridColumns + 1> columnStart = {};
  for (int32_t column = 0; column <= kCutGridColumns; ++column) {
    const int32_t firstX = (column * width + kCutGridColumns - 1) / kCutGridColumns;
    columnStart[column] = (firstX + 3) / 4 * 4;
  }
  // Every other row of each field, every fourth sample of the row.
  for (int32_t field = 0; field < 2; ++field) {
    for (int32_t fieldRow = 0; fieldRow < fieldRows; fieldRow += 2) {
      const int32_t row = 2 * fieldRow + field;
      const int32_t cellRow = fieldRow * kCutGridRows / fieldRows;
      const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(width);
      for (int32_t column = 0; column < kCutGridColumns; ++column) {
        const int32_t from = columnStart[column], to = columnStart[column + 1];
        const size_t cell = static_cast<size_t>(field * kCutGridCells + cellRow * kCutGridColumns + column);
        sums[cell] +=
            wide ? SumEveryFourthWide(luma + 2 * rowStart, from, to) : SumEveryFourth(luma + rowStart, from, to);
        counts[cell] += (to - from) / 4;
      }
    }
  }
  float lowest = 1e9f, highest = -1e9f;
  for (size_t cell = 0; cell < sums.size(); ++cell) {
    // A picture smaller than the grid leaves cells empty: they stay 0 in
    // every frame and change nothing.
    if (counts[cell] == 0) continue;
    signature.cells[cell] = static_cast<float>(sums[cell] / counts[cell]) * scale;
    lowest = std::min(lowest, signature.cells[cell]);
    highest = std::max(highest, signature.cells[cell]);
  }
  signature.black = highest <= kBlackCeiling && highest - lowest <= kBlackSpread;
  return signature;
}

double FieldChange(const FrameSignature& earlier, const FrameSignature& later, int32_t field) {
  double sum = 0.0;
  for (int32_t cell = field * kCutGridCells; cell < (field + 1) * kCutGridCells; ++cell) {
    sum += std::fabs(static_cast<double>(later.cells[cell]) - earlier.cells[cell]);
  }
  return sum / kCutGridCells;
}

bool StartsShot(CutSearch* search, const FrameSignature& signature) {
  if (!search->started) {
    search->started = true;
    search->previous = signature;
    return true;
  }
  bool cut = signature.black != search->previous.black;
  for (int32_t field = 0; field < 2; ++field) {
    const double change = FieldChange(search->previous, signature, field);
    std::array<double, kCutHistory>& history = search->history[field];
    // The usual change: the median of the recent ones.
    std::array<double, kCutHistory> recent = history;
    const auto end = recent.begin() + search->historyCount;
    // With nothing seen before, a cut must be a leap against the least cut
    // change itself: the first frames of a pan are no cut.
    double usual = search->historyCount == 0 ? kLeastCutChange : kQuietChange;
    if (search->historyCount > 0) {
      std::nth_element(recent.begin(), recent.begin() + search->historyCount / 2, end);
      usual = std::max(usual, recent[search->historyCount / 2]);
    }
    if (change >= kLeastCutChange && change >= kCutOverMotion * usual) cut = true;
    history[search->historyNext] = change;
  }
  search->historyNext = (search->historyNext + 1) % kCutHistory;
  search->historyCount = std::min(search->historyCount + 1, kCutHistory);
  search->previous = signature;
  return cut;
}
