#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/png_container.h"
#include "platform/screen_grab.h"

namespace qmrk::capture {

class BandCompressor;
class WorkPool;

// libdeflate's level for a saved picture, chosen on realistic screens by bench_capture: with
// the rows filtered as libpng filters them, a desktop of terminals, a page and a photograph
// comes out at 0.97 of libpng's default size for 0.35 of its CPU time, a photograph alone at
// 1.003 for 0.28 (level 5: 0.975 and 1.02 for a seventh less time; level 4: 1.005 and 1.04).
inline constexpr int kDefaultPngLevel = 6;

// Encodes pictures as PNG files' bytes (8-bit RGB), tuned for screenshots: speed first, size
// close behind. Three steps: the picture is cut into bands of rows (plan_bands), each band
// filtered and deflated on its own (BandCompressor), on several threads at once for large
// pictures, and the bands joined into the one zlib stream of the file (assemble_png).
//
// The threads, the compressors and the deflated bands are kept from one picture to the next;
// the threads start with the first picture large enough to need them. Used from one thread at
// a time.
class PngEncoder {
 public:
  // `threads`: how many deflate at once, the calling thread included; 0 for as many as the
  // process may run on at once, at most 8. With 1 every picture is encoded on the calling
  // thread. `level`: libdeflate's, 1 to 12.
  explicit PngEncoder(unsigned threads = 0, int level = kDefaultPngLevel);
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  ~PngEncoder();

  unsigned threads() const { return threads_; }

  // The PNG file, as the pieces a gather-write takes: bands of noise among them may be read
  // from `image` itself, which must then stay in place and unchanged while the file is used.
  // Throws std::invalid_argument for an empty picture or one whose pixels do not match its
  // size, std::runtime_error when the compression fails.
  PngFile encode_file(const platform::RgbImage& image);
  // The PNG file's bytes in one buffer, valid until the next call; throws as encode_file().
  const std::vector<std::uint8_t>& encode(const platform::RgbImage& image);

  // Gives back what the threads work in (their compressors, filtered rows and deflated
  // bands) and the last file's bytes: a watch holds them for hours between saves that come
  // seconds apart, and making them again costs a fraction of a saved pass. The threads stay.
  void release_working_memory();

 private:
  unsigned threads_;
  int level_;
  std::unique_ptr<WorkPool> pool_;
  std::vector<std::unique_ptr<BandCompressor>> lanes_;
  std::vector<DeflatedBand> bands_;
  std::vector<std::uint8_t> png_;
};

// The threads a PngEncoder of 0 threads uses: the processors this process may run on (fewer
// when it is confined to some), at least 1, at most 8.
unsigned default_png_threads();

// One picture with an encoder of its own on the calling thread.
std::vector<std::uint8_t> encode_png(const platform::RgbImage& image);

}  // namespace qmrk::capture
