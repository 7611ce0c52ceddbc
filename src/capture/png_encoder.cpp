#include "capture/png_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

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
  encode_file(image).copy_to(png_);
  return png_;
}

PngFile PngEncoder::encode_file(const platform::RgbImage& image) {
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
  // Everything the threads work in is made here, on the calling thread: memory a worker
  // allocated would stay with that thread's own heap once given back.
  if (lanes_.size() < threads_) lanes_.resize(threads_);
  std::size_t largest_band = 0;
  for (std::size_t b = 0; b < plan.size(); ++b) {
    const std::size_t rows = static_cast<std::size_t>(plan[b].last_row - plan[b].first_row);
    largest_band = std::max(largest_band, rows * (row_bytes + 1));
  }
  for (auto& lane : lanes_) {
    if (!lane) lane = std::make_unique<BandCompressor>(level_);
    lane->make_room(largest_band);
  }
  for (std::size_t b = 0; b < plan.size(); ++b) {
    const std::size_t rows = static_cast<std::size_t>(plan[b].last_row - plan[b].first_row);
    lanes_[0]->make_room_for_output(rows * (row_bytes + 1), bands_[b]);
  }
  const auto compress = [&](std::size_t index, unsigned lane) {
    lanes_[lane]->compress(image, plan[index], index + 1 == plan.size(), bands_[index]);
  };
  if (plan.size() == 1) {
    compress(0, 0);
  } else {
    if (!pool_) pool_ = std::make_unique<WorkPool>(threads_);
    pool_->run(plan.size(), compress);
  }
  // The file takes the bands: a watch gives them back after each save anyway.
  return assemble_png(image.width, image.height, std::exchange(bands_, {}));
}

void PngEncoder::release_working_memory() {
  lanes_.clear();
  std::vector<DeflatedBand>().swap(bands_);
  std::vector<std::uint8_t>().swap(png_);
}

std::vector<std::uint8_t> encode_png(const platform::RgbImage& image) {
  PngEncoder encoder(1);
  return encoder.encode(image);
}

}  // namespace qmrk::capture
