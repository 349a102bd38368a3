/*
 * Tiles a plane into equal blocks centred inside its margins and scores each block by the weaker
 * direction of its gradients, per sample. TexturedBlocks keeps the blocks at or above a threshold,
 * best first. SpreadBlocks then takes up to a count of that sorted list, preferring blocks well
 * apart.
 */
#include <algorithm>
#include <cmath>

#include "estimate/estimate_internal.h"

std::vector<Block> TexturedBlocks(const FloatPlane& plane, int32_t blockWidth, int32_t blockHeight, int32_t marginX,
                                  int32_t marginY, double minimumTexture) {
  std::vector<Block> blocks;
  const int32_t usableWidth = plane.width - 2 * marginX;
  const int32_t usableHeight = plane.height - 2 * marginY;
  if (usableWidth < blockWidth || usableHeight < blockHeight) return blocks;
  const int32_t columns = usableWidth / blockWidth;
  const int32_t rows = usableHeight / blockHeight;
  // Spare samples left over after the whole blocks are split evenly on both sides. For example,
  // usableWidth 100 and blockWidth 16 give 6 columns and 4 spare samples, so left0 = marginX + 2.
  const int32_t left0 = marginX + (usableWidth - columns * blockWidth) / 2;
  const int32_t top0 = marginY + (usableHeight - rows * blockHeight) / 2;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      Block block{left0 + column * blockWidth, top0 + row * blockHeight, blockWidth, blockHeight, 0.0};
      double xx = 0.0, xy = 0.0, yy = 0.0;
      // Central differences need a neighbour on each side, so the plane's outermost rows and
      // columns are skipped. The divisor below still counts the full block.
      for (int32_t y = std::max(block.top, 1); y < std::min(block.top + blockHeight, plane.height - 1); ++y) {
        for (int32_t x = std::max(block.left, 1); x < std::min(block.left + blockWidth, plane.width - 1); ++x) {
          const double gx = 0.5 * (plane.At(x + 1, y) - plane.At(x - 1, y));
          const double gy = 0.5 * (plane.At(x, y + 1) - plane.At(x, y - 1));
          xx += gx * gx;
          xy += gx * gy;
          yy += gy * gy;
        }
      }
      const double trace = xx + yy;
      // This is the smaller eigenvalue of the 2 × 2 matrix [xx xy; xy yy]. It is large only where
      // gradients run in two directions, so a straight edge scores near zero however strong it is.
      const double smallest = 0.5 * (trace - std::sqrt((xx - yy) * (xx - yy) + 4.0 * xy * xy));
      block.texture = smallest / (static_cast<double>(blockWidth) * blockHeight);
      block.gradientX = xx / (static_cast<double>(blockWidth) * blockHeight);
      block.gradientY = yy / (static_cast<double>(blockWidth) * blockHeight);
      if (block.texture >= minimumTexture) blocks.push_back(block);
    }
  }
  // Highest texture first, as SpreadBlocks expects.
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.texture > b.texture; });
  return blocks;
}

// Every other pass over the sorted list takes only blocks far enough from
// those taken, so that one busy area does not supply every block.
std::vector<Block> SpreadBlocks(const std::vector<Block>& sorted, size_t count) {
  std::vector<Block> chosen;
  std::vector<bool> taken(sorted.size(), false);
  // Each pass rejects a block lying within spacing block sizes of a chosen one on both axes. With
  // spacing 0 the test `< 0` never holds, so the last pass fills any remaining places in texture
  // order. For example, a block 2 widths away passes at spacing 2, though it failed at 3.
  for (int32_t spacing : {3, 2, 0}) {
    for (size_t i = 0; i < sorted.size() && chosen.size() < count; ++i) {
      // `taken` stops a block chosen in an earlier pass from being added again.
      if (taken[i]) continue;
      bool near = false;
      for (const Block& other : chosen) {
        if (std::abs(other.left - sorted[i].left) < spacing * sorted[i].width &&
            std::abs(other.top - sorted[i].top) < spacing * sorted[i].height) {
          near = true;
          break;
        }
      }
      if (near) continue;
      taken[i] = true;
      chosen.push_back(sorted[i]);
    }
  }
  return chosen;
}
