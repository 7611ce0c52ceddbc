#include "capture/picture_planes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>

namespace qmrk::capture {
namespace {

const cv::Size kBlurKernel(2 * kBlurRadius + 1, 2 * kBlurRadius + 1);
constexpr double kBlurSigma = 1.0;

// The luma 0.299 R + 0.587 G + 0.114 B in 16-bit fixed point (the weights times 65536, which
// add up to 65536 exactly, so white stays 255), rounded to the nearest whole number by the
// added half. Every grey value is thereby fixed to the unit, and with it every decision at
// the edge of the tolerance.
void convert_to_grey(const platform::RgbImage& image, int first, int last, cv::Mat& grey,
                     ColumnSpan columns = {}) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  const int from = std::max(0, columns.first);
  const int to = std::min(image.width, columns.last);
  for (int y = first; y < last; ++y) {
    const std::uint8_t* in = image.rgb.data() + static_cast<std::size_t>(y) * row_bytes +
                             static_cast<std::size_t>(from) * 3;
    std::uint8_t* out = grey.ptr<std::uint8_t>(y);
    for (int x = from; x < to; ++x, in += 3) {
      out[x] =
          static_cast<std::uint8_t>((std::uint32_t{in[0]} * 19595 + std::uint32_t{in[1]} * 38470 +
                                     std::uint32_t{in[2]} * 7471 + 0x8000) >>
                                    16);
    }
  }
}

// The channels as they are, for a comparison of colours.
void copy_channels(const platform::RgbImage& image, int first, int last, cv::Mat& planes,
                   ColumnSpan columns = {}) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  const int from = std::max(0, columns.first);
  const int to = std::min(image.width, columns.last);
  if (from >= to) return;
  for (int y = first; y < last; ++y) {
    const std::uint8_t* in = image.rgb.data() + static_cast<std::size_t>(y) * row_bytes +
                             static_cast<std::size_t>(from) * 3;
    std::memcpy(planes.ptr<std::uint8_t>(y) + static_cast<std::size_t>(from) * 3, in,
                static_cast<std::size_t>(to - from) * 3);
  }
}

}  // namespace

void convert_rows(const platform::RgbImage& image, int first, int last, cv::Mat& planes,
                  ColumnSpan columns) {
  if (planes.channels() == 3) {
    copy_channels(image, first, last, planes, columns);
  } else {
    convert_to_grey(image, first, last, planes, columns);
  }
}

void blur(const cv::Mat& grey, cv::Mat& blurred) {
  cv::GaussianBlur(grey, blurred, kBlurKernel, kBlurSigma, kBlurSigma, cv::BORDER_REFLECT_101);
}

// Blurs the grey rows [first, last) into the same rows of `blurred`, with the very values a
// blur of the whole picture gives. The band is cut out with the rows the kernel reaches
// beyond it and blurred as a picture of its own: where it was cut, its border handling only
// touches rows that are not kept; where it meets the picture's edge, the border is the real
// one. (A blur of a sub-matrix in place would take a different, inexact code path.)
//
// The same holds across: only the columns `columns` of those rows are blurred, cut out with
// the columns the kernel reaches beyond them.
void blur_band(const cv::Mat& grey, int first, int last, cv::Mat& blurred, ColumnSpan columns) {
  const int left = std::max(0, columns.first);
  const int right = std::min(grey.cols, columns.last);
  const int from = std::max(0, first - kBlurRadius);
  const int to = std::min(grey.rows, last + kBlurRadius);
  const int from_column = std::max(0, left - kBlurRadius);
  const int to_column = std::min(grey.cols, right + kBlurRadius);
  const cv::Mat band = grey(cv::Range(from, to), cv::Range(from_column, to_column)).clone();
  cv::Mat band_blurred;
  blur(band, band_blurred);
  band_blurred(cv::Range(first - from, last - from),
               cv::Range(left - from_column, right - from_column))
      .copyTo(blurred(cv::Range(first, last), cv::Range(left, right)));
}

ColumnSpan blurred_columns(ColumnSpan columns, int width) {
  return {std::max(0, columns.first - kBlurRadius),
          columns.last >= width - kBlurRadius ? width : columns.last + kBlurRadius};
}

void fill_rects(cv::Mat& plane, int first, int last, int offset,
                const std::vector<platform::ScreenRect>& rects, double value) {
  for (const platform::ScreenRect& rect : rects) {
    const int top = std::max(rect.y1, first);
    const int bottom = std::min(rect.y2, last);
    if (top >= bottom || rect.x1 >= rect.x2) continue;
    plane(cv::Rect(rect.x1, top - offset, rect.x2 - rect.x1, bottom - top)).setTo(value);
  }
}

}  // namespace qmrk::capture
