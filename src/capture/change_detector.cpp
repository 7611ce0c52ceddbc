#include "capture/change_detector.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <numeric>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

#include "capture/picture_planes.h"
#include "core/log.h"

namespace qmrk::capture {
namespace {

// One pass of the C library's search over the flags, which runs many bytes at a time: a pass
// with nothing drawn still looks through a flag for every row.
bool any_row_flagged(const std::vector<std::uint8_t>& rows) {
  return !rows.empty() && std::memchr(rows.data(), 1, rows.size()) != nullptr;
}

// Past this many separate bands of changed rows one blur of the whole picture is cheaper.
constexpr int kMaxBands = 32;

cv::Mat wrap(const platform::RgbImage& image) {
  return cv::Mat(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
}

// Calls fn(first, last) for every run [first, last) of set flags.
template <typename Fn>
void for_each_run(const std::vector<std::uint8_t>& flags, Fn fn) {
  const int size = static_cast<int>(flags.size());
  for (int y = 0; y < size;) {
    if (flags[static_cast<std::size_t>(y)] == 0) {
      ++y;
      continue;
    }
    const int first = y;
    while (y < size && flags[static_cast<std::size_t>(y)] != 0) ++y;
    fn(first, y);
  }
}

// The grey an ignored pixel has in both pictures: flat, so that nothing drawn there reaches
// the blur of its neighbours.
constexpr double kIgnoredGrey = 0;

std::string size_text(const platform::RgbImage& image) {
  std::string text = "(";
  text.append(std::to_string(image.width)).append(", ").append(std::to_string(image.height));
  return text.append(")");
}

std::int64_t pixel_count(const platform::RgbImage& image) {
  return std::int64_t{image.width} * image.height;
}

}  // namespace

double ChangeCounts::percent_changed() const {
  if (total_pixels == 0) return 0.0;
  return static_cast<double>(changed_pixels) / static_cast<double>(total_pixels) * 100.0;
}

double threshold_percent(int sensitivity) { return sensitivity_threshold_percent(sensitivity); }

bool is_significant(const ChangeCounts& counts, int sensitivity) {
  return counts.changed_pixels * 100 > std::int64_t{101 - sensitivity} * counts.total_pixels;
}

bool exceeds_threshold(const ChangeCounts& counts, double percent) {
  return static_cast<double>(counts.changed_pixels) * 100.0 >
         percent * static_cast<double>(counts.total_pixels);
}

ChangeDetector::ChangeDetector() {
  // The image work of a pass runs on the calling thread. It is small and comes ten times a
  // second; OpenCV's own pool would keep a thread a core spinning after every call, which
  // cost a watch of a mostly still screen several times what the work itself does.
  static std::once_flag sequential;
  std::call_once(sequential, [] { cv::setNumThreads(0); });
}

void ChangeDetector::grab_current(const GrabInto& grab) {
  const bool had_current = has_current_;
  has_current_ = false;
  ColumnSpan columns;
  grab(current_, grab_rows_, columns);
  if (!had_current || grab_rows_.size() != static_cast<std::size_t>(current_.height)) {
    grab_rows_.assign(static_cast<std::size_t>(current_.height), 1);
    columns = {};
  }
  note_changed_rows(grab_rows_, columns);
  has_current_ = true;
}

void ChangeDetector::set_current(const platform::RgbImage& image) {
  grab_current([&image](platform::RgbImage& current, std::vector<std::uint8_t>& changed_rows,
                        ColumnSpan& /*changed_columns*/) {
    platform::copy_changed_rows(image, current, changed_rows);
  });
}

void ChangeDetector::mark_all_stale() {
  std::fill(stale_rows_.begin(), stale_rows_.end(), 1);
  stale_columns_ = {};
}

void ChangeDetector::note_changed_rows(const std::vector<std::uint8_t>& changed_rows,
                                       ColumnSpan columns) {
  const std::size_t rows = static_cast<std::size_t>(current_.height);
  if (current_grey_.rows != current_.height || current_grey_.cols != current_.width ||
      current_grey_.type() != plane_type()) {
    current_grey_.create(current_.height, current_.width, plane_type());
    current_blur_.create(current_.height, current_.width, plane_type());
    stale_rows_.assign(rows, 1);
    stale_columns_ = {};
    row_counts_valid_ = false;
    changed_since_result_ = true;
    resized_valid_ = false;
    return;
  }
  // Most passes on a still screen change no row at all.
  if (!any_row_flagged(changed_rows)) return;
  const bool none_stale = !any_row_flagged(stale_rows_);
  for (std::size_t y = 0; y < rows; ++y) stale_rows_[y] |= changed_rows[y];
  stale_columns_ = none_stale ? columns
                              : ColumnSpan{std::min(stale_columns_.first, columns.first),
                                           std::max(stale_columns_.last, columns.last)};
  changed_since_result_ = true;
  resized_valid_ = false;
}

// Brings the grey and blur of the current picture up to date; returns the rows whose blur
// was redone (the stale rows and those the kernel reaches from them).
std::vector<std::uint8_t> ChangeDetector::refresh_current_blur() {
  try {
    return refresh_stale_rows();
  } catch (...) {
    // Whatever was half done is redone next time.
    mark_all_stale();
    row_counts_valid_ = false;
    throw;
  }
}

std::vector<std::uint8_t> ChangeDetector::refresh_stale_rows() {
  std::vector<std::uint8_t> blurred_rows(stale_rows_.size(), 0);
  int band_count = 0;
  std::size_t row_count = 0;
  const std::vector<platform::ScreenRect>& ignored = ignored_for(current_.width, current_.height);
  const ColumnSpan columns = stale_columns_;
  for_each_run(stale_rows_, [&](int first, int last) {
    convert_rows(current_, first, last, current_grey_, columns);
    fill_rects(current_grey_, first, last, 0, ignored, kIgnoredGrey);
    const int from = std::max(0, first - kBlurRadius);
    const int to = std::min(current_.height, last + kBlurRadius);
    std::fill(blurred_rows.begin() + from, blurred_rows.begin() + to, 1);
  });
  for_each_run(blurred_rows, [&](int first, int last) {
    ++band_count;
    row_count += static_cast<std::size_t>(last - first);
  });
  if (band_count > kMaxBands || 2 * row_count > blurred_rows.size()) {
    blur(current_grey_, current_blur_);
    std::fill(blurred_rows.begin(), blurred_rows.end(), 1);
  } else {
    const ColumnSpan reached = blurred_columns(columns, current_.width);
    for_each_run(blurred_rows, [&](int first, int last) {
      blur_band(current_grey_, first, last, current_blur_, reached);
    });
  }
  std::fill(stale_rows_.begin(), stale_rows_.end(), 0);
  stale_columns_ = {};
  return blurred_rows;
}

ChangeCounts ChangeDetector::compare(int pixel_tolerance) {
  if (!has_reference_) throw std::logic_error("there is no reference picture to compare with");
  if (!has_current_) throw std::logic_error("there is no current picture to compare");
  if (current_.empty() || reference_.empty()) {
    throw std::runtime_error("cannot compare empty pictures");
  }
  if (pixel_tolerance < 0 || pixel_tolerance > kMaxPixelTolerance) {
    throw std::invalid_argument("a pixel tolerance of " + std::to_string(pixel_tolerance) +
                                " is outside 0 to " + std::to_string(kMaxPixelTolerance));
  }
  if (pixel_tolerance != counted_tolerance_) {
    // What was counted with another tolerance says nothing about this one.
    counted_tolerance_ = pixel_tolerance;
    row_counts_valid_ = false;
    last_result_.reset();
  }
  refresh_reference_blur();
  if (current_.width != reference_.width || current_.height != reference_.height) {
    return compare_resized();
  }
  if (!changed_since_result_ && last_result_) return *last_result_;
  last_result_.reset();
  const std::vector<std::uint8_t> blurred_rows = refresh_current_blur();
  if (!row_counts_valid_) {
    row_counts_.assign(static_cast<std::size_t>(current_.height), 0);
    count_rows(current_blur_, reference_blur_, 0, current_.height, row_counts_);
    row_counts_valid_ = true;
  } else {
    try {
      for_each_run(blurred_rows, [&](int first, int last) {
        count_rows(current_blur_, reference_blur_, first, last, row_counts_);
      });
    } catch (...) {
      row_counts_valid_ = false;
      throw;
    }
  }
  return remember_result(row_counts_);
}

ChangeCounts ChangeDetector::compare_resized() {
  print_line("Size mismatch - Current: " + size_text(current_) +
             ", Previous: " + size_text(reference_));
  if (!changed_since_result_ && last_result_ && resized_valid_) return *last_result_;
  last_result_.reset();
  resize_current();
  std::vector<std::int32_t> counts(static_cast<std::size_t>(resized_.height), 0);
  count_rows(resized_blur_, reference_blur_, 0, resized_.height, counts);
  return remember_result(counts);
}

ChangeCounts ChangeDetector::remember_result(const std::vector<std::int32_t>& row_counts) {
  const std::int64_t changed =
      std::accumulate(row_counts.begin(), row_counts.end(), std::int64_t{0});
  last_result_ = ChangeCounts{changed, counted_pixels()};
  changed_since_result_ = false;
  return *last_result_;
}

std::int64_t ChangeDetector::counted_pixels() const {
  const FittedRects& fitted = fitted_for(reference_.width, reference_.height);
  if (!fitted.covered) fitted.covered = covered_pixels(fitted.rects);
  return pixel_count(reference_) - *fitted.covered;
}

const std::vector<platform::ScreenRect>& ChangeDetector::ignored_for(int width, int height) const {
  return fitted_for(width, height).rects;
}

const ChangeDetector::FittedRects& ChangeDetector::fitted_for(int width, int height) const {
  // The rectangles are given in pixels of the current picture.
  const int from_width = current_.width > 0 ? current_.width : width;
  const int from_height = current_.height > 0 ? current_.height : height;
  const std::array<int, 4> key{width, height, from_width, from_height};
  for (const FittedRects& fitted : fitted_) {
    if (fitted.key == key) return fitted;
  }
  // Two sizes are in use at most (the current picture's and the reference's): the one not
  // asked for last makes room.
  FittedRects& fitted = fitted_[fitted_[0].last_used > fitted_[1].last_used ? 1 : 0];
  fitted.last_used = ++fitted_uses_;
  fitted.key = key;
  fitted.covered.reset();
  fitted.rects.clear();
  const auto fit = [](int value, int to, int from, bool round_up) {
    if (to == from) return std::clamp(value, 0, to);
    const double exact = static_cast<double>(value) * to / from;
    return static_cast<int>(
        std::clamp(round_up ? std::ceil(exact) : std::floor(exact), 0.0, static_cast<double>(to)));
  };
  for (const platform::ScreenRect& rect : ignored_) {
    const platform::ScreenRect scaled{
        fit(rect.x1, width, from_width, false), fit(rect.y1, height, from_height, false),
        fit(rect.x2, width, from_width, true), fit(rect.y2, height, from_height, true)};
    if (scaled.width() > 0 && scaled.height() > 0) fitted.rects.push_back(scaled);
  }
  return fitted;
}

void ChangeDetector::blur_whole(const platform::RgbImage& image, cv::Mat& blurred) const {
  cv::Mat grey(image.height, image.width, plane_type());
  convert_rows(image, 0, image.height, grey);
  fill_rects(grey, 0, image.height, 0, ignored_for(image.width, image.height), kIgnoredGrey);
  blur(grey, blurred);
}

// Changed pixels in each row of [first, last): those whose blurred grey differs by more than
// the tolerance, the ignored ones left out.
void ChangeDetector::count_rows(const cv::Mat& a, const cv::Mat& b, int first, int last,
                                std::vector<std::int32_t>& counts) const {
  cv::Mat difference;
  cv::absdiff(a.rowRange(first, last), b.rowRange(first, last), difference);
  if (difference.channels() == 3) {
    // The largest of the three channels' differences decides.
    std::array<cv::Mat, 3> channels;
    cv::split(difference, channels.data());
    cv::max(channels[0], channels[1], difference);
    cv::max(difference, channels[2], difference);
  }
  cv::threshold(difference, difference, counted_tolerance_, 1, cv::THRESH_BINARY);
  fill_rects(difference, first, last, first, ignored_for(a.cols, a.rows), 0);
  cv::Mat sums;
  cv::reduce(difference, sums, 1, cv::REDUCE_SUM, CV_32S);
  for (int y = first; y < last; ++y) {
    counts[static_cast<std::size_t>(y)] = sums.at<std::int32_t>(y - first);
  }
}

void ChangeDetector::set_ignored(std::vector<platform::ScreenRect> rects) {
  if (rects == ignored_) return;
  ignored_ = std::move(rects);
  for (FittedRects& fitted : fitted_) fitted = {};
  invalidate_planes();
}

void ChangeDetector::set_compare_colour(bool colour) {
  if (colour == colour_) return;
  colour_ = colour;
  if (has_current_) {
    current_grey_.create(current_.height, current_.width, plane_type());
    current_blur_.create(current_.height, current_.width, plane_type());
  }
  invalidate_planes();
}

int ChangeDetector::plane_type() const { return colour_ ? CV_8UC3 : CV_8UC1; }

void ChangeDetector::invalidate_planes() {
  mark_all_stale();
  reference_blur_stale_ = has_reference_;
  row_counts_valid_ = false;
  resized_valid_ = false;
  last_result_.reset();
  changed_since_result_ = true;
}

void ChangeDetector::refresh_reference_blur() {
  if (!reference_blur_stale_) return;
  blur_whole(reference_, reference_blur_);
  reference_blur_stale_ = false;
}

void ChangeDetector::resize_current() {
  if (resized_valid_) return;
  resized_.width = reference_.width;
  resized_.height = reference_.height;
  resized_.rgb.resize(static_cast<std::size_t>(pixel_count(reference_)) * 3);
  cv::Mat resized = wrap(resized_);
  cv::resize(wrap(current_), resized, resized.size(), 0, 0, cv::INTER_CUBIC);
  blur_whole(resized_, resized_blur_);
  resized_valid_ = true;
}

void ChangeDetector::adopt_current() {
  if (!has_current_) throw std::logic_error("there is no current picture to keep");
  if (current_.empty()) throw std::runtime_error("cannot keep an empty picture");
  const bool resize = has_reference_ &&
                      (current_.width != reference_.width || current_.height != reference_.height);
  if (resize) {
    resize_current();
    reference_ = resized_;
    reference_blur_ = resized_blur_.clone();
  } else {
    refresh_current_blur();
    reference_ = current_;
    reference_blur_ = current_blur_.clone();
    row_counts_.assign(static_cast<std::size_t>(current_.height), 0);
    row_counts_valid_ = true;
    resized_valid_ = false;
  }
  has_reference_ = true;
  reference_blur_stale_ = false;
  // The current picture now is the reference, so the comparison of the two is known.
  last_result_ = ChangeCounts{0, counted_pixels()};
  changed_since_result_ = false;
}

void ChangeDetector::forget_reference() {
  has_reference_ = false;
  reference_ = {};
  reference_blur_.release();
  reference_blur_stale_ = false;
  row_counts_valid_ = false;
  resized_valid_ = false;
  last_result_.reset();
  changed_since_result_ = true;
}

bool ChangeDetector::take_into_reference(const platform::ScreenRect& rect) {
  if (!has_reference_ || !has_current_ || current_.width != reference_.width ||
      current_.height != reference_.height) {
    return false;
  }
  const int x1 = std::clamp(rect.x1, 0, current_.width);
  const int x2 = std::clamp(rect.x2, x1, current_.width);
  const int y1 = std::clamp(rect.y1, 0, current_.height);
  const int y2 = std::clamp(rect.y2, y1, current_.height);
  const auto row_bytes = static_cast<std::ptrdiff_t>(x2 - x1) * 3;
  bool differed = false;
  for (int y = y1; y < y2; ++y) {
    const std::ptrdiff_t start = (static_cast<std::ptrdiff_t>(y) * current_.width + x1) * 3;
    const auto from = current_.rgb.begin() + start;
    const auto to = reference_.rgb.begin() + start;
    if (std::equal(from, from + row_bytes, to)) continue;
    std::copy(from, from + row_bytes, to);
    differed = true;
  }
  return differed;
}

}  // namespace qmrk::capture
