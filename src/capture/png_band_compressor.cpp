#include "capture/png_band_compressor.h"

#include <libdeflate.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "capture/deflate_join.h"

namespace qmrk::capture {
namespace {

constexpr std::size_t kPixelBytes = 3;
// A band whose filtered bytes average more than this in absolute value looks like noise: a
// sample of it is deflated first, and when that does not shrink it the band is stored
// without spending a whole deflate on it. (Uniform noise averages 64; screens, photographs
// included, stay far below.)
constexpr unsigned kNoisyMeanAbs = 40;
constexpr std::size_t kSampleBytes = 64 * 1024;

// The magnitude of a filtered byte read as signed.
inline unsigned magnitude(std::uint8_t value) { return value < 128 ? value : 256U - value; }

inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Each filter's bytes of the row, and their sum of magnitudes. The loops run over plain
// arrays with no carried value, so the compiler turns them into vector code.
struct Candidates {
  std::array<std::vector<std::uint8_t>, 5> rows;
  void fit(std::size_t size) {
    for (auto& row : rows) {
      if (row.size() < size) row.resize(size);
    }
  }
};

thread_local Candidates candidates;

std::uint64_t sum_of(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += magnitude(bytes[i]);
  return sum;
}

// filter_row, which also adds the kept bytes' sum of magnitudes to `magnitudes`.
RowFilter filter_row_summed(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                            std::uint8_t* out, std::uint64_t& magnitudes) {
  candidates.fit(size);
  std::uint8_t* sub = candidates.rows[1].data();
  std::uint8_t* up = candidates.rows[2].data();
  std::uint8_t* average = candidates.rows[3].data();
  std::uint8_t* by_paeth = candidates.rows[4].data();
  const std::size_t first = std::min(kPixelBytes, size);
  // The first pixel has nothing to its left: the filters see 0 there.
  for (std::size_t i = 0; i < first; ++i) {
    const std::uint8_t b = above ? above[i] : 0;
    sub[i] = row[i];
    up[i] = static_cast<std::uint8_t>(row[i] - b);
    average[i] = static_cast<std::uint8_t>(row[i] - b / 2);
    by_paeth[i] = static_cast<std::uint8_t>(row[i] - b);  // paeth(0, b, 0) is b
  }
  if (above) {
    for (std::size_t i = first; i < size; ++i) {
      const std::uint8_t a = row[i - kPixelBytes];
      const std::uint8_t b = above[i];
      const std::uint8_t c = above[i - kPixelBytes];
      sub[i] = static_cast<std::uint8_t>(row[i] - a);
      up[i] = static_cast<std::uint8_t>(row[i] - b);
      average[i] = static_cast<std::uint8_t>(row[i] - ((a + b) >> 1));
      by_paeth[i] = static_cast<std::uint8_t>(row[i] - paeth(a, b, c));
    }
  } else {
    // Above the first row everything is 0: Up is None, Average halves the left, Paeth is Sub.
    for (std::size_t i = first; i < size; ++i) {
      const std::uint8_t a = row[i - kPixelBytes];
      sub[i] = static_cast<std::uint8_t>(row[i] - a);
      up[i] = row[i];
      average[i] = static_cast<std::uint8_t>(row[i] - (a >> 1));
      by_paeth[i] = sub[i];
    }
  }
  RowFilter best = RowFilter::none;
  std::uint64_t best_sum = sum_of(row, size);
  for (const RowFilter filter :
       {RowFilter::sub, RowFilter::up, RowFilter::average, RowFilter::paeth}) {
    const std::uint64_t sum =
        sum_of(candidates.rows[static_cast<std::size_t>(filter)].data(), size);
    if (sum < best_sum) {
      best_sum = sum;
      best = filter;
    }
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(
      out + 1,
      best == RowFilter::none ? row : candidates.rows[static_cast<std::size_t>(best)].data(), size);
  magnitudes += best_sum;
  return best;
}

}  // namespace

RowFilter filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                     std::uint8_t* out) {
  std::uint64_t magnitudes = 0;
  return filter_row_summed(row, above, size, out, magnitudes);
}

void BandCompressor::Deleter::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

BandCompressor::BandCompressor(int level)
    : compressor_(libdeflate_alloc_compressor(level)), store_(libdeflate_alloc_compressor(0)) {
  if (!compressor_ || !store_) {
    throw std::runtime_error("cannot start the PNG compressor: out of memory");
  }
}

BandCompressor::~BandCompressor() = default;

std::size_t BandCompressor::deflate(libdeflate_compressor* compressor, std::size_t size,
                                    DeflatedBand& out) {
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor, size);
  if (out.bytes.size() < bound) out.bytes.resize(bound);
  const std::size_t written =
      libdeflate_deflate_compress(compressor, filtered_.data(), size, out.bytes.data(), bound);
  if (written == 0) throw std::runtime_error("PNG compression failed");
  return written;
}

void BandCompressor::compress(const platform::RgbImage& image, BandRows rows, bool last,
                              DeflatedBand& out) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kPixelBytes;
  const std::size_t size =
      static_cast<std::size_t>(rows.last_row - rows.first_row) * (row_bytes + 1);
  if (filtered_.size() < size) filtered_.resize(size);
  std::uint64_t magnitudes = 0;
  for (int y = rows.first_row; y < rows.last_row; ++y) {
    const std::uint8_t* row = image.rgb.data() + static_cast<std::size_t>(y) * row_bytes;
    std::uint8_t* at =
        filtered_.data() + static_cast<std::size_t>(y - rows.first_row) * (row_bytes + 1);
    filter_row_summed(row, y == 0 ? nullptr : row - row_bytes, row_bytes, at, magnitudes);
  }
  out.raw_size = size;
  out.adler = static_cast<std::uint32_t>(libdeflate_adler32(1, filtered_.data(), size));
  bool store = false;
  if (magnitudes > std::uint64_t{kNoisyMeanAbs} * size && size > 2 * kSampleBytes) {
    // A sample from the middle, where a band of noise is noise.
    const std::size_t from = (size - kSampleBytes) / 2;
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor_.get(), kSampleBytes);
    if (out.bytes.size() < bound) out.bytes.resize(bound);
    const std::size_t sample = libdeflate_deflate_compress(
        compressor_.get(), filtered_.data() + from, kSampleBytes, out.bytes.data(), bound);
    store = sample == 0 || sample >= kSampleBytes - kSampleBytes / 50;
  }
  out.size = deflate(store ? store_.get() : compressor_.get(), size, out);
  if (!store && out.size > size + size / 1000 + 64) {
    // Compression made it larger: stored blocks cost five bytes in 64 KiB.
    out.size = deflate(store_.get(), size, out);
  }
  if (!last) out.size = unfinish_deflate_stream(out.bytes, out.size);
}

}  // namespace qmrk::capture
