#pragma once

#include <cstddef>
#include <vector>

namespace qmrk::capture {

// Rows [first_row, last_row) of a picture: one piece of a PNG's image data, filtered and
// deflated on its own.
struct BandRows {
  int first_row = 0;
  int last_row = 0;
  bool operator==(const BandRows&) const = default;
};

// Pictures with less filtered data than this a band go in fewer bands: the threads would
// spend more on meeting than on deflating, and every band starts its dictionary afresh.
inline constexpr std::size_t kMinBandBytes = 256 * 1024;
// Nor more than this, unless one row is more: each thread holds one band's filtered rows at a
// time, and a 4K screen in 48 bands costs 0.1 % in size against 16.
inline constexpr std::size_t kMaxBandBytes = 512 * 1024;

// How a picture of width x height RGB pixels is cut into bands for `threads` threads: with
// several threads, up to two a thread (so that a thread that finishes early takes another) of
// at least kMinBandBytes of filtered rows; with any number, as many as keep each within
// kMaxBandBytes; at least one row each. The bands follow each other from
// row 0 to the last, as even as whole rows allow.
std::vector<BandRows> plan_bands(int width, int height, unsigned threads);

}  // namespace qmrk::capture
