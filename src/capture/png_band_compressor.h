#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/png_bands.h"
#include "capture/png_container.h"
#include "platform/screen_grab.h"

struct libdeflate_compressor;

namespace qmrk::capture {

// The PNG filter a row of image data is stored with: the byte that starts the row.
enum class RowFilter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// Filters one row of RGB bytes (`size` of them) into `out`, which has room for the filter
// byte and the row; `above` is the row above it, or null for the picture's first row. Each
// filter is tried, and the one whose bytes, read as signed, have the smallest sum of absolute
// values is kept: the choice libpng's adaptive filtering makes. Returns the filter kept.
RowFilter filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                     std::uint8_t* out);

// Filters and deflates bands of a picture: what one thread keeps of its own, its compressors
// and the filtered rows of the band it works on. Bands that do not compress are stored, so
// that no picture grows more than a few bytes in 64 KiB beyond its filtered rows.
class BandCompressor {
 public:
  // `level`: libdeflate's compression level, 1 to 12.
  explicit BandCompressor(int level);
  BandCompressor(const BandCompressor&) = delete;
  BandCompressor& operator=(const BandCompressor&) = delete;
  ~BandCompressor();

  // Room for the filtered rows of a band of `size` bytes, and in `out` for what they deflate
  // to at worst, made ahead on the thread that calls.
  void make_room(std::size_t size) { filtered_.make_room(size); }
  void make_room_for_output(std::size_t size, DeflatedBand& out) const;

  // The band's rows of `image` filtered and deflated into `out` (its buffer reused); the
  // stream is finished when `last`, else left open for the next band's to follow. Throws
  // std::runtime_error when the compression fails.
  void compress(const platform::RgbImage& image, BandRows rows, bool last, DeflatedBand& out);

 private:
  struct Deleter {
    void operator()(libdeflate_compressor* compressor) const;
  };
  using Compressor = std::unique_ptr<libdeflate_compressor, Deleter>;
  std::size_t deflate(libdeflate_compressor* compressor, std::size_t size, DeflatedBand& out);
  // Whether the band's pixels look like noise that no filter or deflate shrinks; `out`'s
  // buffer serves as scratch.
  bool looks_like_noise(const platform::RgbImage& image, BandRows rows, DeflatedBand& out);

  Compressor compressor_;
  Compressor store_;  // level 0: stored blocks only
  ByteBuffer filtered_;
};

}  // namespace qmrk::capture
