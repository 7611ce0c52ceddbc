#include "capture/png_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "capture/png_band_compressor.h"
#include "capture/png_bands.h"
#include "capture/work_pool.h"
#include "platform/processors.h"

namespace qmrk::capture {
namespace {

constexpr unsigned kMaxThreads = 8;

}  // namespace

unsigned default_png_threads() {
  return std::clamp(platform::usable_processor_count(), 1U, kMaxThreads);
}

PngEncoder::PngEncoder(unsigned threads, int level)
    : threads_(threads == 0 ? default_png_threads() : threads), level_(level) {}

PngEncoder::~PngEncoder() = default;

const std::vector<std::uint8_t>& PngEncoder::encode(const platform::RgbImage& image) {
  if (image.width <= 0 || image.height <= 0) {
    throw std::invalid_argument("cannot encode an empty image as PNG");
  }
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  if (image.rgb.size() != row_bytes * static_cast<std::size_t>(image.height)) {
    throw std::invalid_argument("the image's pixels do not match its size " +
                                std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  const std::vector<BandRows> plan = plan_bands(image.width, image.height, threads_);
  bands_.resize(plan.size());
  if (lanes_.size() < threads_) lanes_.resize(threads_);
  const auto compress = [&](std::size_t index, unsigned lane) {
    auto& compressor = lanes_[lane];
    if (!compressor) compressor = std::make_unique<BandCompressor>(level_);
    compressor->compress(image, plan[index], index + 1 == plan.size(), bands_[index]);
  };
  if (plan.size() == 1) {
    compress(0, 0);
  } else {
    if (!pool_) pool_ = std::make_unique<WorkPool>(threads_);
    pool_->run(plan.size(), compress);
  }
  assemble_png(image.width, image.height, bands_, png_);
  return png_;
}

std::vector<std::uint8_t> encode_png(const platform::RgbImage& image) {
  PngEncoder encoder(1);
  return encoder.encode(image);
}

}  // namespace qmrk::capture
