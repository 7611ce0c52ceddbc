#include "capture/png_encoder.h"

#include <libdeflate.h>

#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace qmrk::capture {
namespace {

// libdeflate's low levels compress flat areas and text as tightly as zlib's default at a
// fraction of its time; measured on desktop-like pictures by bench_capture.
constexpr int kCompressionLevel = 2;
constexpr std::uint8_t kFilterUp = 2;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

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

}  // namespace

std::vector<std::uint8_t> encode_png(const platform::RgbImage& image) {
  if (image.width <= 0 || image.height <= 0) {
    throw std::invalid_argument("cannot encode an empty image as PNG");
  }
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  const auto height = static_cast<std::size_t>(image.height);
  if (image.rgb.size() != row_bytes * height) {
    throw std::invalid_argument("the image's pixels do not match its size " +
                                std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  std::vector<std::uint8_t> filtered((row_bytes + 1) * height);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* out = filtered.data() + y * (row_bytes + 1);
    const std::uint8_t* row = image.rgb.data() + y * row_bytes;
    if (y == 0) {
      out[0] = 0;  // no row above: unfiltered
      std::memcpy(out + 1, row, row_bytes);
    } else {
      out[0] = kFilterUp;
      filter_up(row, row - row_bytes, row_bytes, out + 1);
    }
  }

  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor) throw std::runtime_error("cannot start the PNG compressor: out of memory");
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
  if (bound > std::numeric_limits<std::uint32_t>::max() - 64) {
    throw std::runtime_error("the image is too large for one PNG data chunk");
  }
  std::vector<std::uint8_t> compressed(bound);
  const std::size_t compressed_size = libdeflate_zlib_compress(
      compressor.get(), filtered.data(), filtered.size(), compressed.data(), compressed.size());
  if (compressed_size == 0) throw std::runtime_error("PNG compression failed");

  std::vector<std::uint8_t> png;
  png.reserve(compressed_size + 64);
  png.resize(8);
  static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::memcpy(png.data(), kSignature, 8);
  std::uint8_t header[13] = {};
  store_be32(header, static_cast<std::uint32_t>(image.width));
  store_be32(header + 4, static_cast<std::uint32_t>(image.height));
  header[8] = 8;  // bits a sample
  header[9] = 2;  // RGB; compression, filter method and interlace stay 0: deflate, adaptive, none
  put_chunk(png, "IHDR", header, sizeof header);
  put_chunk(png, "IDAT", compressed.data(), compressed_size);
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace qmrk::capture
