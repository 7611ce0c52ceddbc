#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <vector>

#include "core/detection.h"
#include "platform/screen_grab.h"

namespace qmrk::capture {

// How many pixels of a comparison changed.
struct ChangeCounts {
  std::int64_t changed_pixels = 0;
  std::int64_t total_pixels = 0;
  bool operator==(const ChangeCounts&) const = default;
  // changed / total x 100.
  double percent_changed() const;
};

// The share of changed pixels, in percent, that a sensitivity asks to exceed: 101 - sensitivity
// (sensitivity 100 gives 1 %, 50 gives 51 %, 1 gives 100 %).
double threshold_percent(int sensitivity);

// Whether the share of changed pixels exceeds threshold_percent(sensitivity) strictly, decided
// in whole numbers so that a share exactly at the threshold never counts.
bool is_significant(const ChangeCounts& counts, int sensitivity);

// Whether the share of changed pixels exceeds `percent` strictly. For a whole percent the
// decision is the one is_significant makes: both products are exact in a double for any
// picture a screen can hold.
bool exceeds_threshold(const ChangeCounts& counts, double percent);

// How many pixels the rectangles cover together, each pixel counted once however many of them
// cover it.
std::int64_t covered_pixels(const std::vector<platform::ScreenRect>& rects);

// Columns [first, last) of a picture; by default every column there is.
struct ColumnSpan {
  int first = 0;
  int last = std::numeric_limits<int>::max();
  bool operator==(const ColumnSpan&) const = default;
};

// Decides whether the picture of the monitor area has changed since the reference, the
// picture of the last saved capture. A pixel has changed when its grey value (the luma
// 0.299 R + 0.587 G + 0.114 B, rounded to the nearest whole number) blurred by a 7x7 Gaussian
// of standard deviation 1 differs from the reference's by more than the pixel tolerance (10
// unless the caller says otherwise).
//
// Ignored rectangles (a clock, a blinking caret) count neither as changed nor in the total.
// Their pixels are taken as one flat grey in both pictures before the blur, so that what is
// drawn inside them does not bleed into the pixels around them either.
//
// The detector keeps the blurred grey of the reference and of the current picture, and
// redoes its work only for the rows a new grab changed: on a still screen a comparison costs
// no more than finding that nothing changed. The results are the same as comparing the two
// whole pictures afresh.
class ChangeDetector {
 public:
  ChangeDetector();

  // Writes a new picture into the image it is handed (the previous current picture, reused)
  // and flags the rows it changed, as platform::ScreenGrabber::grab_into does. A grab that
  // wrote only some columns (parts of the screen) narrows changed_columns, which comes set
  // to every column, to those: then only they are looked at again.
  using GrabInto =
      std::function<void(platform::RgbImage& image, std::vector<std::uint8_t>& changed_rows,
                         ColumnSpan& changed_columns)>;

  // Makes the picture that `grab` writes the current one. When `grab` throws, the current
  // picture is unknown until the next successful grab.
  void grab_current(const GrabInto& grab);
  // Makes `image` the current picture.
  void set_current(const platform::RgbImage& image);
  const platform::RgbImage& current() const { return current_; }

  // The rectangles to leave out of the comparison, in pixels of the current picture (0,0 its
  // top-left corner); parts outside the picture are of no account. A comparison of pictures of
  // another size (see compare()) scales them to that size. Setting the same rectangles again
  // costs nothing.
  void set_ignored(std::vector<platform::ScreenRect> rects);
  const std::vector<platform::ScreenRect>& ignored() const { return ignored_; }

  // With colour on, a pixel has changed when the largest difference of its three blurred
  // channels exceeds the tolerance, so that a red light turning a green of the same brightness
  // counts; off, the grey values decide. Switching redoes the next comparison whole.
  void set_compare_colour(bool colour);
  bool compare_colour() const { return colour_; }

  bool has_reference() const { return has_reference_; }
  // The picture of the last saved capture; empty until the first.
  const platform::RgbImage& reference() const { return reference_; }

  // Compares the current picture with the reference, leaving out the ignored rectangles:
  // the total counts only the pixels outside them. When their sizes differ, prints
  // "Size mismatch - Current: (w, h), Previous: (w, h)" and compares the current picture
  // resized to the reference's size (bicubic). Throws std::logic_error without a reference
  // or a current picture, std::runtime_error when the pictures are empty, and
  // std::invalid_argument for a tolerance outside 0 to kMaxPixelTolerance.
  ChangeCounts compare(int pixel_tolerance = kDefaultPixelTolerance);

  // The current picture becomes the reference, resized as compare() resized it when the
  // sizes differ.
  void adopt_current();
  // Drops the reference: the next adopt_current() keeps the current picture at its own size.
  void forget_reference();
  // Copies the current picture's pixels inside `rect` (pixels of the current picture) into
  // the reference, for a part whose old pixels mean nothing (it was covered); returns whether
  // any of them differed. Meant for a rectangle that is ignored while this is done: then no
  // blur or count needs redoing. Does nothing and returns false without a reference, without
  // a current picture, or when the two differ in size.
  bool take_into_reference(const platform::ScreenRect& rect);

 private:
  void note_changed_rows(const std::vector<std::uint8_t>& changed_rows, ColumnSpan columns);
  // Every row and column out of date.
  void mark_all_stale();
  std::vector<std::uint8_t> refresh_current_blur();
  std::vector<std::uint8_t> refresh_stale_rows();
  ChangeCounts compare_resized();
  ChangeCounts remember_result(const std::vector<std::int32_t>& row_counts);
  void resize_current();
  // The ignored rectangles for a picture of the given size, clipped to it, and how many pixels
  // they cover there: worked out once for each size after the rectangles change, so that a pass
  // costs the same with one rectangle as with a thousand.
  struct FittedRects {
    std::array<int, 4> key{-1, -1, -1,
                           -1};  // size, and the current picture's size it is fitted from
    std::vector<platform::ScreenRect> rects;
    mutable std::optional<std::int64_t> covered;
    unsigned last_used = 0;
  };
  const std::vector<platform::ScreenRect>& ignored_for(int width, int height) const;
  const FittedRects& fitted_for(int width, int height) const;
  int plane_type() const;
  // Every grey, blur and count out of date (the ignored rectangles or the colour mode changed).
  void invalidate_planes();
  // Grey and blur of a whole picture, its ignored rectangles flat.
  void blur_whole(const platform::RgbImage& image, cv::Mat& blurred) const;
  void count_rows(const cv::Mat& a, const cv::Mat& b, int first, int last,
                  std::vector<std::int32_t>& counts) const;
  // The reference's pixels outside the ignored rectangles.
  std::int64_t counted_pixels() const;
  void refresh_reference_blur();

  platform::RgbImage current_;
  bool has_current_ = false;
  // Rows of current_ whose grey and blur are out of date, in these columns.
  std::vector<std::uint8_t> stale_rows_;
  ColumnSpan stale_columns_;
  std::vector<std::uint8_t> grab_rows_;
  cv::Mat current_grey_;
  cv::Mat current_blur_;
  // Whether current_ changed since last_result_ was found for it.
  bool changed_since_result_ = true;

  platform::RgbImage reference_;
  bool has_reference_ = false;
  cv::Mat reference_blur_;
  // The reference's blur was made with other ignored rectangles.
  bool reference_blur_stale_ = false;

  std::vector<platform::ScreenRect> ignored_;
  // The planes hold the three channels rather than the grey.
  bool colour_ = false;
  mutable std::array<FittedRects, 2> fitted_;
  mutable unsigned fitted_uses_ = 0;

  // Changed pixels a row, of current_blur_ against reference_blur_ (same sizes only), and the
  // tolerance they and last_result_ were counted with.
  std::vector<std::int32_t> row_counts_;
  int counted_tolerance_ = kDefaultPixelTolerance;
  bool row_counts_valid_ = false;
  std::int64_t changed_total_ = 0;
  std::optional<ChangeCounts> last_result_;

  // The current picture at the reference's size when the sizes differ, with its blurred grey.
  platform::RgbImage resized_;
  cv::Mat resized_blur_;
  bool resized_valid_ = false;
};

}  // namespace qmrk::capture
