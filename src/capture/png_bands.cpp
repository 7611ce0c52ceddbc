#include "capture/png_bands.h"

#include <algorithm>

namespace qmrk::capture {

std::vector<BandRows> plan_bands(int width, int height, unsigned threads) {
  if (width <= 0 || height <= 0) return {};
  const auto rows = static_cast<std::size_t>(height);
  const std::size_t filtered = (static_cast<std::size_t>(width) * 3 + 1) * rows;
  const std::size_t count =
      threads <= 1 ? 1
                   : std::clamp<std::size_t>(filtered / kMinBandBytes, 1,
                                             std::min<std::size_t>(std::size_t{2} * threads, rows));
  std::vector<BandRows> bands(count);
  for (std::size_t b = 0; b < count; ++b) {
    bands[b] = {static_cast<int>(rows * b / count), static_cast<int>(rows * (b + 1) / count)};
  }
  return bands;
}

}  // namespace qmrk::capture
