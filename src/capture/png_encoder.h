#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/screen_grab.h"

namespace qmrk::capture {

class WorkPool;

// Encodes pictures as PNG files' bytes (8-bit RGB), tuned for screenshots: a saved pass
// encodes while the window waits, so speed comes first and size close behind.
//
// Large pictures are filtered and deflated in bands of rows on several threads at once, and
// the bands join into the one zlib stream a PNG holds. The threads, the filtered rows and the
// compressed bands are kept from one picture to the next; the threads start with the first
// picture large enough to need them. Used from one thread at a time.
class PngEncoder {
 public:
  // `threads`: how many deflate at once, the calling thread included; 0 for as many as the
  // machine has cores, at most 8. With 1 every picture is encoded on the calling thread.
  explicit PngEncoder(unsigned threads = 0);
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  ~PngEncoder();

  unsigned threads() const { return threads_; }

  // The PNG file's bytes, valid until the next call. Throws std::invalid_argument for an
  // empty picture or one whose pixels do not match its size, std::runtime_error when the
  // compression fails.
  const std::vector<std::uint8_t>& encode(const platform::RgbImage& image);

 private:
  struct Band;
  struct Lane;
  void encode_band(const platform::RgbImage& image, Band& band, Lane& lane, bool last);

  unsigned threads_;
  std::unique_ptr<WorkPool> pool_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<Band> bands_;
  std::vector<std::uint8_t> filtered_;
  std::vector<std::uint8_t> png_;
};

// One picture with an encoder of its own on the calling thread.
std::vector<std::uint8_t> encode_png(const platform::RgbImage& image);

}  // namespace qmrk::capture
