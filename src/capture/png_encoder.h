#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen_grab.h"

namespace qmrk::capture {

// The image as a PNG file's bytes (8-bit RGB), tuned for screenshots: a saved pass encodes
// while the window waits, so speed comes first and size close behind.
std::vector<std::uint8_t> encode_png(const platform::RgbImage& image);

}  // namespace qmrk::capture
