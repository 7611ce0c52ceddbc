#include "capture/picture_preview.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qmrk::capture {

platform::RgbImage preview_of(const platform::RgbImage& picture, int max_width, int max_height) {
  if (picture.width <= 0 || picture.height <= 0 || max_width <= 0 || max_height <= 0) return {};
  // Whole pixels as Qt fits a size into another, truncated, never larger than the picture.
  const std::int64_t bound_width = std::min(max_width, picture.width);
  const std::int64_t bound_height = std::min(max_height, picture.height);
  std::int64_t fitted_width = bound_height * picture.width / picture.height;
  std::int64_t fitted_height = bound_height;
  if (fitted_width > bound_width) {
    fitted_width = bound_width;
    fitted_height = bound_width * picture.height / picture.width;
  }
  const int width = static_cast<int>(std::max<std::int64_t>(1, fitted_width));
  const int height = static_cast<int>(std::max<std::int64_t>(1, fitted_height));
  platform::RgbImage preview{
      width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 3;
  // Column c of the preview stands for columns [left[c], left[c + 1]) of the picture.
  std::vector<int> left(static_cast<std::size_t>(width) + 1);
  for (int c = 0; c <= width; ++c) {
    left[static_cast<std::size_t>(c)] =
        static_cast<int>(static_cast<std::int64_t>(c) * picture.width / width);
  }
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 3);
  for (int r = 0; r < height; ++r) {
    const int top = static_cast<int>(static_cast<std::int64_t>(r) * picture.height / height);
    const int bottom = static_cast<int>(static_cast<std::int64_t>(r + 1) * picture.height / height);
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* row = picture.rgb.data() + static_cast<std::size_t>(y) * row_bytes;
      for (int c = 0; c < width; ++c) {
        std::uint64_t* sum = sums.data() + static_cast<std::size_t>(c) * 3;
        for (int x = left[static_cast<std::size_t>(c)]; x < left[static_cast<std::size_t>(c) + 1];
             ++x) {
          sum[0] += row[3 * x];
          sum[1] += row[3 * x + 1];
          sum[2] += row[3 * x + 2];
        }
      }
    }
    std::uint8_t* out = preview.rgb.data() + static_cast<std::size_t>(r) * width * 3;
    for (int c = 0; c < width; ++c) {
      const auto count = static_cast<std::uint64_t>(bottom - top) *
                         static_cast<std::uint64_t>(left[static_cast<std::size_t>(c) + 1] -
                                                    left[static_cast<std::size_t>(c)]);
      for (int channel = 0; channel < 3; ++channel) {
        out[3 * c + channel] = static_cast<std::uint8_t>(
            (sums[static_cast<std::size_t>(c) * 3 + channel] + count / 2) / count);
      }
    }
  }
  return preview;
}

}  // namespace qmrk::capture
