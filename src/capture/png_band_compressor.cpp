#include "capture/png_band_compressor.h"

#include <libdeflate.h>

#include <algorithm>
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

std::uint64_t sum_of(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += magnitude(bytes[i]);
  return sum;
}

// The row under each filter but None, kept for the one chosen.
struct Candidates {
  std::array<std::vector<std::uint8_t>, 5> rows;
  void fit(std::size_t size) {
    for (std::size_t filter = 1; filter < rows.size(); ++filter) {
      if (rows[filter].size() < size) rows[filter].resize(size);
    }
  }
};

thread_local Candidates candidates;

// Every filter of bytes [from, size) of a row below another, and the sums of their
// magnitudes, in one loop. Each byte's work depends on no other byte's result, and every
// value fits 16 bits, so the compiler makes vector code of it: a row of a 4K screen takes
// microseconds.
// (The rows never overlap, which the compiler is told, else it would check each pair.)
void filter_below(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
                  std::size_t from, std::size_t size, std::uint8_t* __restrict sub,
                  std::uint8_t* __restrict up, std::uint8_t* __restrict average,
                  std::uint8_t* __restrict by_paeth, std::array<std::uint64_t, 5>& sums) {
  std::uint32_t none_sum = 0;
  std::uint32_t sub_sum = 0;
  std::uint32_t up_sum = 0;
  std::uint32_t average_sum = 0;
  std::uint32_t paeth_sum = 0;
  const auto magnitude16 = [](std::uint8_t value) {
    const auto signed_value = static_cast<std::int16_t>(static_cast<std::int8_t>(value));
    return static_cast<std::uint32_t>(signed_value < 0 ? -signed_value : signed_value);
  };
  for (std::size_t i = from; i < size; ++i) {
    const std::int16_t x = row[i];
    const std::int16_t a = row[i - kPixelBytes];
    const std::int16_t b = above[i];
    const std::int16_t c = above[i - kPixelBytes];
    const auto to_sub = static_cast<std::uint8_t>(x - a);
    const auto to_up = static_cast<std::uint8_t>(x - b);
    const auto to_average = static_cast<std::uint8_t>(x - ((a + b) >> 1));
    // Paeth: the one of left, above and upper left nearest to left + above - upper left.
    const std::int16_t from_left = static_cast<std::int16_t>(b - c);
    const std::int16_t from_above = static_cast<std::int16_t>(a - c);
    const std::int16_t pa = from_left < 0 ? static_cast<std::int16_t>(-from_left) : from_left;
    const std::int16_t pb = from_above < 0 ? static_cast<std::int16_t>(-from_above) : from_above;
    const auto both = static_cast<std::int16_t>(from_left + from_above);
    const std::int16_t pc = both < 0 ? static_cast<std::int16_t>(-both) : both;
    const std::int16_t predicted = ((pa <= pb) & (pa <= pc)) ? a : (pb <= pc ? b : c);
    const auto to_paeth = static_cast<std::uint8_t>(x - predicted);
    sub[i] = to_sub;
    up[i] = to_up;
    average[i] = to_average;
    by_paeth[i] = to_paeth;
    none_sum += magnitude16(static_cast<std::uint8_t>(x));
    sub_sum += magnitude16(to_sub);
    up_sum += magnitude16(to_up);
    average_sum += magnitude16(to_average);
    paeth_sum += magnitude16(to_paeth);
  }
  sums[0] += none_sum;
  sums[1] += sub_sum;
  sums[2] += up_sum;
  sums[3] += average_sum;
  sums[4] += paeth_sum;
}

// filter_row, which also adds the kept bytes' sum of magnitudes to `magnitudes`.
RowFilter filter_row_summed(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                            std::uint8_t* out, std::uint64_t& magnitudes) {
  candidates.fit(size);
  std::uint8_t* sub = candidates.rows[1].data();
  std::uint8_t* up = candidates.rows[2].data();
  std::uint8_t* average = candidates.rows[3].data();
  std::uint8_t* by_paeth = candidates.rows[4].data();
  std::array<std::uint64_t, 5> sums{};
  const std::size_t first = std::min(kPixelBytes, size);
  // The first pixel has nothing to its left: the filters see 0 there.
  for (std::size_t i = 0; i < first; ++i) {
    const std::uint8_t b = above ? above[i] : 0;
    sub[i] = row[i];
    up[i] = static_cast<std::uint8_t>(row[i] - b);
    average[i] = static_cast<std::uint8_t>(row[i] - b / 2);
    by_paeth[i] = static_cast<std::uint8_t>(row[i] - b);  // the nearest of 0, b and 0 is b
    sums[0] += magnitude(row[i]);
    sums[1] += magnitude(sub[i]);
    sums[2] += magnitude(up[i]);
    sums[3] += magnitude(average[i]);
    sums[4] += magnitude(by_paeth[i]);
  }
  if (above) {
    filter_below(row, above, first, size, sub, up, average, by_paeth, sums);
  } else {
    // Above the first row everything is 0: Up is None, Average halves the left, Paeth is Sub.
    for (std::size_t i = first; i < size; ++i) {
      const std::uint8_t a = row[i - kPixelBytes];
      sub[i] = static_cast<std::uint8_t>(row[i] - a);
      up[i] = row[i];
      average[i] = static_cast<std::uint8_t>(row[i] - (a >> 1));
      by_paeth[i] = sub[i];
    }
    sums[0] += sum_of(row + first, size - first);
    sums[1] += sum_of(sub + first, size - first);
    sums[2] = sums[0];
    sums[3] += sum_of(average + first, size - first);
    sums[4] = sums[1];
  }
  RowFilter best = RowFilter::none;
  for (const RowFilter filter :
       {RowFilter::sub, RowFilter::up, RowFilter::average, RowFilter::paeth}) {
    if (sums[static_cast<std::size_t>(filter)] < sums[static_cast<std::size_t>(best)]) {
      best = filter;
    }
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(
      out + 1,
      best == RowFilter::none ? row : candidates.rows[static_cast<std::size_t>(best)].data(), size);
  magnitudes += sums[static_cast<std::size_t>(best)];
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

void BandCompressor::make_room_for_output(std::size_t size, DeflatedBand& out) const {
  out.bytes.make_room(libdeflate_deflate_compress_bound(compressor_.get(), size) +
                      kUnfinishedExtraBytes);
}

std::size_t BandCompressor::deflate(libdeflate_compressor* compressor, std::size_t size,
                                    DeflatedBand& out) {
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor, size);
  out.bytes.make_room(bound + kUnfinishedExtraBytes);
  const std::size_t written =
      libdeflate_deflate_compress(compressor, filtered_.data(), size, out.bytes.data(), bound);
  if (written == 0) throw std::runtime_error("PNG compression failed");
  return written;
}

bool BandCompressor::looks_like_noise(const platform::RgbImage& image, BandRows rows,
                                      DeflatedBand& out) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kPixelBytes;
  const int count = rows.last_row - rows.first_row;
  if (static_cast<std::size_t>(count) * row_bytes < 2 * kSampleBytes) return false;
  // A few rows spread over the band, each against the row above: what no filter can shrink
  // (uniform noise averages 64) is far from what a screen or a photograph gives.
  constexpr int kLooks = 8;
  std::uint64_t magnitudes = 0;
  std::size_t looked = 0;
  for (int look = 0; look < kLooks; ++look) {
    const int y = rows.first_row + 1 + (count - 1) * look / kLooks;
    if (y <= 0 || y >= rows.last_row) continue;
    const std::uint8_t* row = image.rgb.data() + static_cast<std::size_t>(y) * row_bytes;
    const std::uint8_t* above = row - row_bytes;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      magnitudes += magnitude(static_cast<std::uint8_t>(row[i] - above[i]));
    }
    looked += row_bytes;
  }
  if (looked == 0 || magnitudes <= std::uint64_t{kNoisyMeanAbs} * looked) return false;
  // And a piece of the pixels from the middle of the band, deflated, to be sure.
  const std::size_t band_bytes = static_cast<std::size_t>(count) * row_bytes;
  const std::uint8_t* sample = image.rgb.data() +
                               static_cast<std::size_t>(rows.first_row) * row_bytes +
                               (band_bytes - kSampleBytes) / 2;
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor_.get(), kSampleBytes);
  out.bytes.make_room(bound);
  const std::size_t deflated =
      libdeflate_deflate_compress(compressor_.get(), sample, kSampleBytes, out.bytes.data(), bound);
  return deflated == 0 || deflated >= kSampleBytes - kSampleBytes / 50;
}

void BandCompressor::compress(const platform::RgbImage& image, BandRows rows, bool last,
                              DeflatedBand& out) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kPixelBytes;
  const std::size_t size =
      static_cast<std::size_t>(rows.last_row - rows.first_row) * (row_bytes + 1);
  out.stored_rows = nullptr;
  // A band of noise goes as it is, its rows unfiltered, in stored blocks: trying every filter
  // on every row would cost more than all the rest of its saving.
  const bool noise = looks_like_noise(image, rows, out);
  if (noise && row_bytes + 1 >= kMinStoredRowBytes) {
    // Long rows are written from the picture itself, behind their block headers: no copy of
    // them is made (a 4K screen of noise is 25 MB).
    const std::uint8_t* first =
        image.rgb.data() + static_cast<std::size_t>(rows.first_row) * row_bytes;
    static constexpr std::uint8_t kNoFilter = 0;
    std::uint32_t adler = 1;
    for (int y = 0; y < rows.last_row - rows.first_row; ++y) {
      adler = static_cast<std::uint32_t>(libdeflate_adler32(adler, &kNoFilter, 1));
      adler = static_cast<std::uint32_t>(
          libdeflate_adler32(adler, first + static_cast<std::size_t>(y) * row_bytes, row_bytes));
    }
    out.stored_rows = first;
    out.row_bytes = row_bytes;
    out.rows = rows.last_row - rows.first_row;
    out.raw_size = size;
    out.adler = adler;
    out.size = stored_rows_stream_size(row_bytes, out.rows);
    return;
  }
  filtered_.make_room(size);
  std::uint64_t magnitudes = 0;
  for (int y = rows.first_row; y < rows.last_row; ++y) {
    const std::uint8_t* row = image.rgb.data() + static_cast<std::size_t>(y) * row_bytes;
    std::uint8_t* at =
        filtered_.data() + static_cast<std::size_t>(y - rows.first_row) * (row_bytes + 1);
    if (noise) {
      at[0] = static_cast<std::uint8_t>(RowFilter::none);
      std::memcpy(at + 1, row, row_bytes);
    } else {
      filter_row_summed(row, y == 0 ? nullptr : row - row_bytes, row_bytes, at, magnitudes);
    }
  }
  out.raw_size = size;
  out.adler = static_cast<std::uint32_t>(libdeflate_adler32(1, filtered_.data(), size));
  bool store = noise;
  if (!noise && magnitudes > std::uint64_t{kNoisyMeanAbs} * size && size > 2 * kSampleBytes) {
    // Noisy once filtered after all: a sample from the middle decides.
    const std::size_t from = (size - kSampleBytes) / 2;
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor_.get(), kSampleBytes);
    out.bytes.make_room(bound);
    const std::size_t sample = libdeflate_deflate_compress(
        compressor_.get(), filtered_.data() + from, kSampleBytes, out.bytes.data(), bound);
    store = sample == 0 || sample >= kSampleBytes - kSampleBytes / 50;
  }
  out.size = deflate(store ? store_.get() : compressor_.get(), size, out);
  if (!store && out.size > size + size / 1000 + 64) {
    // Compression made it larger: stored blocks cost five bytes in 64 KiB.
    out.size = deflate(store_.get(), size, out);
  }
  if (!last) out.size = unfinish_deflate_stream(out.bytes.data(), out.size, out.bytes.capacity());
}

}  // namespace qmrk::capture
