#include "capture/png_bands.h"

#include <algorithm>

namespace qmrk::capture {

std::vector<BandRows> plan_bands(int width, int height, unsigned threads) {
  if (width <= 0 || height <= 0) return {};
  const auto rows = static_cast<std::size_t>(height);
  const std::size_t filtered = (static_cast<std::size_t>(width) * 3 + 1) * rows;
  const std::size_t for_memory = (filtered + kMaxBandBytes - 1) / kMaxBandBytes;
  const std::size_t for_threads =
      threads <= 1 ? 1 : std::min<std::size_t>(filtered / kMinBandBytes, std::size_t{2} * threads);
  const std::size_t count = std::clamp<std::size_t>(std::max(for_threads, for_memory), 1, rows);
  std::vector<BandRows> bands(count);
  for (std::size_t b = 0; b < count; ++b) {
    bands[b] = {static_cast<int>(rows * b / count), static_cast<int>(rows * (b + 1) / count)};
  }
  return bands;
}

}  // namespace qmrk::capture
