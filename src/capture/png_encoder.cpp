#include "capture/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "capture/deflate_join.h"
#include "capture/work_pool.h"

namespace qmrk::capture {
namespace {

// Measured on desktop-like pictures by bench_capture: on one thread libdeflate's level 2
// compresses flat areas and text about as tightly as zlib's default at a fraction of its
// time; in bands on several threads level 6 costs little more and comes within about 1 % of
// libpng's default size.
constexpr int kOneThreadLevel = 2;
constexpr int kBandLevel = 6;
constexpr std::uint8_t kFilterUp = 2;
constexpr unsigned kMaxThreads = 8;
// Pictures with less filtered data than this a band go in fewer bands: the threads would
// spend more on meeting than on deflating.
constexpr std::size_t kMinBandBytes = 256 * 1024;
// A PNG chunk's length is at most 2^31 - 1.
constexpr std::size_t kMaxChunkBytes = 0x7fffffff;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

Compressor make_compressor(int level) {
  Compressor compressor(libdeflate_alloc_compressor(level));
  if (!compressor) throw std::runtime_error("cannot start the PNG compressor: out of memory");
  return compressor;
}

void store_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Appends one chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t size) {
  const std::size_t start = out.size();
  out.resize(start + 12 + size);
  std::uint8_t* chunk = out.data() + start;
  store_be32(chunk, static_cast<std::uint32_t>(size));
  std::memcpy(chunk + 4, type, 4);
  if (size > 0) std::memcpy(chunk + 8, data, size);
  store_be32(chunk + 8 + size,
             static_cast<std::uint32_t>(libdeflate_crc32(0, chunk + 4, size + 4)));
}

// Each row as the byte-wise difference to the row above (PNG filter "Up"): screens are made
// of areas that repeat from row to row, which this turns into runs of zeros.
void filter_up(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
               std::uint8_t* out) {
  std::size_t i = 0;
  // Eight bytes at a time without carries between them: (a | H) - (b & ~H) keeps each
  // byte's borrow inside it, and the xor restores the top bits.
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, row + i, 8);
    std::memcpy(&b, above + i, 8);
    const std::uint64_t difference = ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
    std::memcpy(out + i, &difference, 8);
  }
  for (; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
}

// Filters rows [first, last) of the picture into their place in `filtered`: the first row of
// the picture as it is, every other one by "Up".
void filter_rows(const platform::RgbImage& image, int first, int last, std::uint8_t* filtered) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  for (int y = first; y < last; ++y) {
    std::uint8_t* out = filtered + static_cast<std::size_t>(y) * (row_bytes + 1);
    const std::uint8_t* row = image.rgb.data() + static_cast<std::size_t>(y) * row_bytes;
    if (y == 0) {
      out[0] = 0;
      std::memcpy(out + 1, row, row_bytes);
    } else {
      out[0] = kFilterUp;
      filter_up(row, row - row_bytes, row_bytes, out + 1);
    }
  }
}

}  // namespace

// Rows [first_row, last_row) of the picture, filtered and deflated into a raw stream that
// the next band's stream may follow (the last band's ends the whole).
struct PngEncoder::Band {
  int first_row = 0;
  int last_row = 0;
  std::vector<std::uint8_t> deflated;
  std::size_t size = 0;
  std::uint32_t adler = 1;
};

// What each thread keeps of its own.
struct PngEncoder::Lane {
  Compressor compressor;
};

PngEncoder::PngEncoder(unsigned threads) {
  if (threads == 0) {
    threads = std::min(std::max(std::thread::hardware_concurrency(), 1U), kMaxThreads);
  }
  threads_ = threads;
}

PngEncoder::~PngEncoder() = default;

void PngEncoder::encode_band(const platform::RgbImage& image, Band& band, Lane& lane, bool last) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3 + 1;
  std::uint8_t* data = filtered_.data() + static_cast<std::size_t>(band.first_row) * row_bytes;
  const std::size_t size = static_cast<std::size_t>(band.last_row - band.first_row) * row_bytes;
  filter_rows(image, band.first_row, band.last_row, filtered_.data());
  if (!lane.compressor) lane.compressor = make_compressor(kBandLevel);
  band.adler = static_cast<std::uint32_t>(libdeflate_adler32(1, data, size));
  const std::size_t bound = libdeflate_deflate_compress_bound(lane.compressor.get(), size);
  if (band.deflated.size() < bound) band.deflated.resize(bound);
  band.size = libdeflate_deflate_compress(lane.compressor.get(), data, size, band.deflated.data(),
                                          band.deflated.size());
  if (band.size == 0) throw std::runtime_error("PNG compression failed");
  if (!last) band.size = unfinish_deflate_stream(band.deflated, band.size);
}

const std::vector<std::uint8_t>& PngEncoder::encode(const platform::RgbImage& image) {
  if (image.width <= 0 || image.height <= 0) {
    throw std::invalid_argument("cannot encode an empty image as PNG");
  }
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  const auto height = static_cast<std::size_t>(image.height);
  if (image.rgb.size() != row_bytes * height) {
    throw std::invalid_argument("the image's pixels do not match its size " +
                                std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  filtered_.resize((row_bytes + 1) * height);
  const std::size_t band_count =
      threads_ == 1 ? 1
                    : std::clamp<std::size_t>(filtered_.size() / kMinBandBytes, 1,
                                              std::min<std::size_t>(2 * threads_, height));
  bands_.resize(band_count);
  if (lanes_.size() < threads_) lanes_.resize(threads_);
  for (auto& lane : lanes_) {
    if (!lane) lane = std::make_unique<Lane>();
  }

  std::size_t stream_size = 0;
  std::uint32_t adler = 1;
  if (band_count == 1) {
    // One zlib stream on this thread, checksum and all.
    filter_rows(image, 0, image.height, filtered_.data());
    Lane& lane = *lanes_[0];
    if (!lane.compressor) {
      lane.compressor = make_compressor(threads_ == 1 ? kOneThreadLevel : kBandLevel);
    }
    Band& band = bands_[0];
    const std::size_t bound =
        libdeflate_zlib_compress_bound(lane.compressor.get(), filtered_.size());
    if (band.deflated.size() < bound) band.deflated.resize(bound);
    band.size = libdeflate_zlib_compress(lane.compressor.get(), filtered_.data(), filtered_.size(),
                                         band.deflated.data(), band.deflated.size());
    if (band.size == 0) throw std::runtime_error("PNG compression failed");
    stream_size = band.size;
  } else {
    for (std::size_t b = 0; b < band_count; ++b) {
      bands_[b].first_row = static_cast<int>(height * b / band_count);
      bands_[b].last_row = static_cast<int>(height * (b + 1) / band_count);
    }
    if (!pool_) pool_ = std::make_unique<WorkPool>(threads_);
    pool_->run(band_count, [&](std::size_t index, unsigned lane) {
      encode_band(image, bands_[index], *lanes_[lane], index + 1 == band_count);
    });
    stream_size = 2 + 4;
    for (std::size_t b = 0; b < band_count; ++b) {
      stream_size += bands_[b].size;
      const std::size_t band_bytes =
          static_cast<std::size_t>(bands_[b].last_row - bands_[b].first_row) * (row_bytes + 1);
      adler = b == 0 ? bands_[b].adler : combine_adler32(adler, bands_[b].adler, band_bytes);
    }
  }
  if (stream_size > kMaxChunkBytes) {
    throw std::runtime_error("the image is too large for one PNG data chunk");
  }

  png_.clear();
  static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  png_.insert(png_.end(), std::begin(kSignature), std::end(kSignature));
  std::uint8_t header[13] = {};
  store_be32(header, static_cast<std::uint32_t>(image.width));
  store_be32(header + 4, static_cast<std::uint32_t>(image.height));
  header[8] = 8;  // bits a sample
  header[9] = 2;  // RGB; compression, filter method and interlace stay 0: deflate, adaptive, none
  put_chunk(png_, "IHDR", header, sizeof header);
  // The data chunk, written in place: its zlib stream is made of the bands.
  const std::size_t chunk = png_.size();
  png_.resize(chunk + 12 + stream_size);
  std::uint8_t* at = png_.data() + chunk;
  store_be32(at, static_cast<std::uint32_t>(stream_size));
  std::memcpy(at + 4, "IDAT", 4);
  std::uint8_t* stream = at + 8;
  if (band_count == 1) {
    std::memcpy(stream, bands_[0].deflated.data(), stream_size);
  } else {
    // Deflate with a 32 KiB window and no preset dictionary; the check bits make the two
    // bytes a multiple of 31.
    stream[0] = 0x78;
    stream[1] = 0x9c;
    std::size_t offset = 2;
    for (std::size_t b = 0; b < band_count; ++b) {
      std::memcpy(stream + offset, bands_[b].deflated.data(), bands_[b].size);
      offset += bands_[b].size;
    }
    store_be32(stream + offset, adler);
  }
  store_be32(stream + stream_size,
             static_cast<std::uint32_t>(libdeflate_crc32(0, at + 4, stream_size + 4)));
  put_chunk(png_, "IEND", nullptr, 0);
  return png_;
}

std::vector<std::uint8_t> encode_png(const platform::RgbImage& image) {
  PngEncoder encoder(1);
  return encoder.encode(image);
}

}  // namespace qmrk::capture
