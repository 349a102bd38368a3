// Picture cuts and black frames, found cheaply on every frame: each field's
// luma is reduced to a small grid of cell means (reading one sample in four
// of every other field row), and a cut is a frame whose grid leaps from the
// previous frame's by far more than the frames before it moved.
#pragma once

#include <array>
#include <cstdint>

#include "tools/zelvane/y4m_stream.h"

constexpr int32_t kCutGridColumns = 16;
constexpr int32_t kCutGridRows = 9;
constexpr int32_t kCutGridCells = kCutGridColumns * kCutGridRows;
// Changes of the recent frames a new one is compared with.
constexpr int32_t kCutHistory = 8;

// One frame reduced: the mean luma of each grid cell of the top field, then
// of the bottom field, in 8-bit codes whatever the bit depth.
struct FrameSignature {
  std::array<float, 2 * kCutGridCells> cells = {};
  // Every cell dark and the cells alike: nothing to measure.
  bool black = false;
};

// `luma` is the frame's luma plane as the Y4M frame holds it.
FrameSignature SignatureOfFrame(const Y4mFormat& format, const uint8_t* luma);

// The mean absolute difference between the cells of field `field` (0 top,
// 1 bottom) of two frames, in 8-bit codes.
double FieldChange(const FrameSignature& earlier, const FrameSignature& later, int32_t field);

// The state of a cut search over frames given in order.
struct CutSearch {
  bool started = false;
  FrameSignature previous;
  // Per field, the changes between the last kCutHistory frames.
  std::array<std::array<double, kCutHistory>, 2> history = {};
  int32_t historyCount = 0;
  int32_t historyNext = 0;
};

// Whether the frame with this signature starts a new shot: a leap in either
// field against the recent motion, or black frames starting or ending. The
// first frame given starts one.
bool StartsShot(CutSearch* search, const FrameSignature& signature);
