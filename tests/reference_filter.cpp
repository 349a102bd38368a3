/*
 * Recomputes the filter's output with plain loops, so tests can compare the engine against it.
 * ReferenceFilterFrame works out which fields are due from the frame parity and the settings. For
 * each due field, ReferenceHorizontalPass writes that field's rows from edit into temp, and
 * ReferenceVerticalPass reads temp and writes edit back. The range rectangle may then be inverted.
 * Only the weights come from BuildShiftKernel; the region, offsets, edge handling and rounding are
 * written out independently.
 */
#include "reference_filter.h"

#include <algorithm>

#include "shift/shift_kernel.h"

namespace {

struct Rect {  // exclusive bottom and right
  int64_t top, bottom, left, right;
};

// Negative top and left become 0, and bottom and right are cut at the frame; the sums are formed
// in int64, so a size of INT_MAX cannot overflow. A top past the frame leaves bottom at or below
// top, so the region is empty.
Rect RegionOf(const ReferenceFrameSettings& s, int32_t width, int32_t height) {
  Rect r;
  r.top = s.track[4] < 0 ? 0 : s.track[4];
  r.left = s.track[5] < 0 ? 0 : s.track[5];
  r.bottom = std::min<int64_t>(r.top + s.track[6], height);
  r.right = std::min<int64_t>(r.left + s.track[7], width);
  return r;
}

// floor(-shift / 8), by repeated steps so as not to share a formula with the engine.
int64_t WholeOffset(int32_t shift) {
  const int64_t negated = -int64_t{shift};
  int64_t q = negated / 8;
  // Division truncates toward zero, so a quotient above the true value is stepped down once: shift
  // 3 gives -3 / 8 = 0, which becomes -1.
  if (q * 8 > negated) --q;
  return q;
}

bool IsWhole(int32_t shift) { return shift % 8 == 0; }

int16_t Weigh(const ShiftKernel& k, int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t sum = k.weight[0] * a + k.weight[1] * b + k.weight[2] * c + k.weight[3] * d;
  // The sum is truncated toward zero and then wrapped to 16 bits through the unsigned casts, not
  // clamped; weight 31626 on 32767 gives 31625.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(sum / 32768)));
}

PixelYC Interpolate(const ShiftKernel& k, const PixelYC& p0, const PixelYC& p1, const PixelYC& p2,
                    const PixelYC& p3) {
  return PixelYC{Weigh(k, p0.y, p1.y, p2.y, p3.y), Weigh(k, p0.cb, p1.cb, p2.cb, p3.cb),
                 Weigh(k, p0.cr, p1.cr, p2.cr, p3.cr)};
}

// The right shift rounds toward negative infinity, so -3 and 0 give -2.
int16_t Half(int32_t a, int32_t b) { return static_cast<int16_t>((a + b) >> 1); }

struct Buffer {
  std::vector<PixelYC>& pixels;
  int32_t stride;
  PixelYC& at(int64_t row, int64_t column) { return pixels[static_cast<size_t>(row * stride + column)]; }
};

struct ConstBuffer {
  const std::vector<PixelYC>& pixels;
  int32_t stride;
  const PixelYC& at(int64_t row, int64_t column) const { return pixels[static_cast<size_t>(row * stride + column)]; }
};

// The mean of the rows above and below (row 1 for both at the top, the row
// above for both at the bottom) read from the edit buffer.
PixelYC OtherFieldMean(ConstBuffer edit, int64_t row, int32_t height, int64_t column) {
  // Needs a height of at least 2; callers reach it only when fill holds, and fill requires that.
  const int64_t above = row == 0 ? 1 : row - 1;
  const int64_t below = row + 1 == height ? above : row + 1;
  const PixelYC& a = edit.at(above, column);
  const PixelYC& b = edit.at(below, column);
  return PixelYC{Half(a.y, b.y), Half(a.cb, b.cb), Half(a.cr, b.cr)};
}

// The nearest row of the same field inside the frame.
int64_t SameFieldRowInside(int64_t row, int32_t height) {
  while (row < 0) row += 2;
  while (row >= height) row -= 2;
  return row;
}

ShiftKernel KernelOf(int32_t shift) {
  ShiftKernel k{};
  BuildShiftKernel(&k, shift);
  return k;
}

}  // namespace

void ReferenceHorizontalPass(const ReferenceFrameSettings& s, int32_t width, int32_t height, int32_t stride,
                             int32_t shift, int32_t field, const std::vector<PixelYC>& editPixels,
                             std::vector<PixelYC>& tempPixels) {
  const ConstBuffer edit{editPixels, stride};
  Buffer temp{tempPixels, stride};
  const Rect region = RegionOf(s, width, height);
  const int64_t n = WholeOffset(shift);
  const ShiftKernel k = KernelOf(shift);
  // Filling needs a row of the other field, so a single-row frame never fills.
  const bool fill = s.check[0] != 0 && height > 1;
  for (int64_t r = field; r < height; r += 2) {
    if (r < region.top || r >= region.bottom) {
      // Rows of this field outside the region copy the whole stride, padding included, so the
      // vertical pass can copy them back unchanged.
      for (int64_t c = 0; c < stride; ++c) temp.at(r, c) = edit.at(r, c);
      continue;
    }
    for (int64_t c = 0; c < width; ++c) {
      const int64_t o = c + n;
      // Taps beyond the picture repeat the first or last column.
      const auto column = [&](int64_t i) { return edit.at(r, std::clamp<int64_t>(i, 0, width - 1)); };
      PixelYC out;
      if (c < region.left || c >= region.right) {
        out = edit.at(r, c);
      } else if (IsWhole(shift) && o >= region.left && o < region.right) {
        out = edit.at(r, o);
      } else if (!IsWhole(shift) && o >= region.left - 1 && o < region.right) {
        out = Interpolate(k, column(o - 1), column(o), column(o + 1), column(o + 2));
      } else if (!fill) {
        out = edit.at(r, c);
      } else {
        out = OtherFieldMean(edit, r, height, c);
      }
      temp.at(r, c) = out;
    }
  }
}

void ReferenceVerticalPass(const ReferenceFrameSettings& s, int32_t width, int32_t height, int32_t stride,
                           int32_t shift, int32_t field, std::vector<PixelYC>& editPixels,
                           const std::vector<PixelYC>& tempPixels) {
  Buffer edit{editPixels, stride};
  const ConstBuffer temp{tempPixels, stride};
  const ConstBuffer editView{editPixels, stride};
  const Rect region = RegionOf(s, width, height);
  const int64_t n = WholeOffset(shift);
  const ShiftKernel k = KernelOf(shift);
  const bool fill = s.check[0] != 0 && height > 1;
  for (int64_t b = field; b < height; b += 2) {
    const bool regionRow = b >= region.top && b < region.bottom;
    // t is the same-field row n field rows away; a fractional source is accepted from top - 2.
    const int64_t t = b + 2 * n;
    const bool inside = IsWhole(shift) ? (t >= region.top && t < region.bottom)
                                       : (t >= region.top - 2 && t < region.bottom);
    // Rows outside the region, and rows whose source lies outside with no fill, take the
    // horizontal result from temp unchanged.
    if (!regionRow || (!inside && !fill)) {
      for (int64_t c = 0; c < stride; ++c) edit.at(b, c) = temp.at(b, c);
      continue;
    }
    for (int64_t c = 0; c < width; ++c) {
      if (c < region.left || c >= region.right) {
        edit.at(b, c) = temp.at(b, c);
      } else if (!inside) {
        // The mean reads the other field's rows from edit, which this loop never writes because it
        // steps by two within one field.
        edit.at(b, c) = OtherFieldMean(editView, b, height, c);
      } else if (IsWhole(shift)) {
        edit.at(b, c) = temp.at(t, c);
      } else {
        // Vertical taps step by two rows to stay in the field and are folded back into the frame,
        // so with height 8 a tap at row -1 reads row 1.
        edit.at(b, c) = Interpolate(k, temp.at(SameFieldRowInside(t - 2, height), c),
                                    temp.at(SameFieldRowInside(t, height), c),
                                    temp.at(SameFieldRowInside(t + 2, height), c),
                                    temp.at(SameFieldRowInside(t + 4, height), c));
      }
    }
  }
}

void ReferenceFilterFrame(const ReferenceFrameSettings& s, int32_t width, int32_t height, int32_t stride,
                          std::vector<PixelYC>& edit, std::vector<PixelYC>& temp) {
  // The inversions compose: frame 6 with both the host inversion and check[2] on keeps parity 0.
  int32_t parity = s.frameNumber & 1;
  if (s.hostInvertsParity) parity = 1 - parity;
  if (s.check[2] != 0) parity = 1 - parity;
  // Field 0 takes shifts 1 (horizontal) and 0 (vertical), field 1 shifts 3 and 2.
  for (int32_t field = 0; field < 2; ++field) {
    // With check[1] off, both fields run; otherwise only the field equal to the parity runs, so
    // frame 7 with no inversion runs field 1 alone.
    const bool due = s.check[1] == 0 || parity == field;
    const int32_t horizontal = s.track[2 * field + 1];
    const int32_t vertical = s.track[2 * field];
    // A field with neither shift skips both passes, leaving its rows in edit and temp untouched.
    if (!due || (horizontal == 0 && vertical == 0)) continue;
    ReferenceHorizontalPass(s, width, height, stride, horizontal, field, edit, temp);
    ReferenceVerticalPass(s, width, height, stride, vertical, field, edit, temp);
  }
  if (s.check[3] != 0 && s.hostAllowsDisplay) {
    // Bounds are inclusive and top + track[6] is formed in int64, so INT_MAX sizes simply clip at
    // the frame; y becomes 4095 - y and cb and cr change sign, wrapping in 16 bits.
    const int64_t top = std::max(s.track[4], 0);
    const int64_t left = std::max(s.track[5], 0);
    for (int64_t r = top; r < height && r <= top + s.track[6]; ++r) {
      for (int64_t c = 0; c < width; ++c) {
        if (c < left || c > left + s.track[7]) continue;
        PixelYC& p = edit[static_cast<size_t>(r * stride + c)];
        p = PixelYC{static_cast<int16_t>(4095 - p.y), static_cast<int16_t>(-p.cb), static_cast<int16_t>(-p.cr)};
      }
    }
  }
}
