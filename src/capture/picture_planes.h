// The pictures the change detector compares, as OpenCV planes: the grey (or with colour the
// three channels) of rows of a grabbed picture, its Gaussian blur, exactly the same whether
// the whole picture or only a band of it is blurred, and the ignored parts filled flat.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "capture/change_detector.h"
#include "platform/screen_grab.h"

namespace qmrk::capture {

// The blur's reach: a 7x7 kernel, what a standard deviation of 1 asks for (three deviations
// each side).
constexpr int kBlurRadius = 3;

// The grey, or with a three-channel `planes` the channels as they are, of rows [first, last)
// and the columns `columns` of `image`, into the same rows of `planes`.
void convert_rows(const platform::RgbImage& image, int first, int last, cv::Mat& planes,
                  ColumnSpan columns = {});

// The blur of a whole plane.
void blur(const cv::Mat& grey, cv::Mat& blurred);

// The blur of rows [first, last) and the columns `columns` of `grey` into the same rows of
// `blurred`, with the very values a blur of the whole plane gives.
void blur_band(const cv::Mat& grey, int first, int last, cv::Mat& blurred, ColumnSpan columns = {});

// The columns a change in `columns` reaches once blurred, within a picture `width` wide.
ColumnSpan blurred_columns(ColumnSpan columns, int width);

// Sets the parts of rows [first, last) that lie in the rectangles to `value`; row y of the
// picture is row y - offset of `plane`.
void fill_rects(cv::Mat& plane, int first, int last, int offset,
                const std::vector<platform::ScreenRect>& rects, double value);

}  // namespace qmrk::capture
