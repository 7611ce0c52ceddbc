#include "platform/pixel_rows_x11.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qmrk::platform {
namespace {

// Converts one row of pixels into RGB at `target`. With kCompare the target holds the
// previous grab of the row: only what differs is written, and the result tells whether
// anything did.
template <bool kCompare>
bool convert_row(const std::uint8_t* source, int width, const PixelLayout& layout,
                 std::uint8_t* target) {
  bool changed = false;
  for (int x = 0; x < width; ++x) {
    const std::uint8_t red = source[layout.red];
    const std::uint8_t green = source[layout.green];
    const std::uint8_t blue = source[layout.blue];
    if (!kCompare || target[0] != red || target[1] != green || target[2] != blue) {
      target[0] = red;
      target[1] = green;
      target[2] = blue;
      changed = true;
    }
    source += 4;
    target += 3;
  }
  return changed;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Sixteen pixels at a time with byte shuffles: a byte-by-byte loop costs more than the grab
// itself at full-screen sizes, and the comparison with the previous grab comes nearly free
// while the pixels pass through the registers.
template <bool kCompare>
__attribute__((target("ssse3"))) bool convert_row_ssse3(const std::uint8_t* source, int width,
                                                        const PixelLayout& layout,
                                                        std::uint8_t* target) {
  constexpr char kZero = -128;  // a shuffle index with the high bit set yields 0
  const auto at = [&layout](int pixel, int channel) {
    return static_cast<char>(4 * pixel + channel);
  };
  const __m128i pick =
      _mm_setr_epi8(at(0, layout.red), at(0, layout.green), at(0, layout.blue), at(1, layout.red),
                    at(1, layout.green), at(1, layout.blue), at(2, layout.red), at(2, layout.green),
                    at(2, layout.blue), at(3, layout.red), at(3, layout.green), at(3, layout.blue),
                    kZero, kZero, kZero, kZero);
  bool changed = false;
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(source + 4 * x);
    const __m128i p0 = _mm_shuffle_epi8(_mm_loadu_si128(in), pick);
    const __m128i p1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pick);
    const __m128i p2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pick);
    const __m128i p3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pick);
    const __m128i out0 = _mm_or_si128(p0, _mm_slli_si128(p1, 12));
    const __m128i out1 = _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8));
    const __m128i out2 = _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4));
    auto* out = reinterpret_cast<__m128i*>(target + 3 * x);
    if (kCompare) {
      const __m128i same =
          _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(out0, _mm_loadu_si128(out)),
                                      _mm_cmpeq_epi8(out1, _mm_loadu_si128(out + 1))),
                        _mm_cmpeq_epi8(out2, _mm_loadu_si128(out + 2)));
      if (_mm_movemask_epi8(same) == 0xffff) continue;
    }
    _mm_storeu_si128(out, out0);
    _mm_storeu_si128(out + 1, out1);
    _mm_storeu_si128(out + 2, out2);
    changed = true;
  }
  return convert_row<kCompare>(source + 4 * x, width - x, layout, target + 3 * x) || changed;
}

bool cpu_has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

template <bool kCompare>
auto row_converter() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (cpu_has_ssse3()) return convert_row_ssse3<kCompare>;
#endif
  return convert_row<kCompare>;
}

}  // namespace

ImageUpdate::ImageUpdate(const ScreenRect& area, const PixelLayout& layout, RgbImage& image,
                         std::vector<std::uint8_t>& changed_rows)
    : area_(area), layout_(layout), image_(image), changed_rows_(changed_rows) {
  row_bytes_ = static_cast<std::size_t>(area.width()) * 3;
  const std::size_t size = row_bytes_ * static_cast<std::size_t>(area.height());
  compare_ =
      image.width == area.width() && image.height == area.height() && image.rgb.size() == size;
  image.width = area.width();
  image.height = area.height();
  image.rgb.resize(size);
  changed_rows.assign(static_cast<std::size_t>(area.height()), compare_ ? 0 : 1);
  convert_ = compare_ ? row_converter<true>() : row_converter<false>();
}

void ImageUpdate::convert(const std::uint8_t* source, std::size_t stride, const ScreenRect& part) {
  const auto column = static_cast<std::size_t>(part.x1 - area_.x1) * 3;
  for (int y = 0; y < part.height(); ++y) {
    const auto row = static_cast<std::size_t>(part.y1 - area_.y1 + y);
    if (convert_(source + static_cast<std::size_t>(y) * stride, part.width(), layout_,
                 image_.rgb.data() + row * row_bytes_ + column)) {
      changed_rows_[row] = 1;
    }
  }
}

}  // namespace qmrk::platform
