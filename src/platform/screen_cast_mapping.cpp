#include "platform/screen_cast_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace qmrk::platform {
namespace {

// Whether pictures of picture_width x picture_height can show an output of this logical
// size: the same shape, at a scale a desktop uses. The compositor rounds a fractionally
// scaled output's logical size to whole pixels, so the shapes may differ by a pixel of it.
bool fits_pictures(const ScreenRect& logical, int picture_width, int picture_height) {
  const std::int64_t lw = logical.width();
  const std::int64_t lh = logical.height();
  if (lw <= 0 || lh <= 0 || picture_width <= 0 || picture_height <= 0) return false;
  const double scale = double(picture_width) / double(lw);
  if (scale < 0.5 || scale > 4.0) return false;
  const std::int64_t cross = std::int64_t{picture_width} * lh - std::int64_t{picture_height} * lw;
  return std::llabs(cross) <= std::int64_t{picture_width} + picture_height;
}

std::string place_text(const ScreenRect& rect) {
  const auto signed_text = [](int value) { return (value < 0 ? "" : "+") + std::to_string(value); };
  return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + signed_text(rect.x1) +
         signed_text(rect.y1);
}

std::string describe_outputs(const std::vector<const DesktopOutput*>& outputs) {
  std::string text;
  for (const DesktopOutput* output : outputs) {
    if (!text.empty()) text += ", ";
    text += (output->name.empty() ? std::string("a screen") : output->name) + " (" +
            place_text(output->logical) + ")";
  }
  return text;
}

}  // namespace

DesktopOutput find_shared_output(const CastStreamInfo& stream, int picture_width,
                                 int picture_height, const std::vector<DesktopOutput>& outputs,
                                 const SharedOutputHint& hint) {
  std::vector<const DesktopOutput*> all;
  for (const DesktopOutput& output : outputs) all.push_back(&output);
  const bool names_known =
      std::any_of(outputs.begin(), outputs.end(),
                  [](const DesktopOutput& output) { return !output.name.empty(); });
  if (!hint.name.empty() && names_known) {
    for (const DesktopOutput& output : outputs) {
      if (output.name == hint.name) return output;
    }
    throw std::runtime_error("the desktop shares the screen " + hint.name +
                             ", which is not among this program's screens (" +
                             describe_outputs(all) + ")");
  }
  std::vector<const DesktopOutput*> candidates;
  for (const DesktopOutput& output : outputs) {
    if (fits_pictures(output.logical, picture_width, picture_height)) candidates.push_back(&output);
  }
  if (hint.position_is_reliable && stream.has_position) {
    for (const DesktopOutput* candidate : candidates) {
      if (candidate->logical.x1 == stream.x && candidate->logical.y1 == stream.y) return *candidate;
    }
  }
  const std::string pictures = std::to_string(picture_width) + "x" + std::to_string(picture_height);
  if (candidates.empty()) {
    throw std::runtime_error("the desktop shares a screen whose pictures (" + pictures +
                             ") fit none of this program's screens (" + describe_outputs(all) +
                             ")");
  }
  if (candidates.size() > 1) {
    throw std::runtime_error("cannot tell which screen the desktop shares: its pictures (" +
                             pictures + ") fit " + describe_outputs(candidates) +
                             " alike, and the desktop does not say which it is");
  }
  return *candidates.front();
}

OutputMapping::OutputMapping(const ScreenRect& logical, int picture_width, int picture_height)
    : logical_(logical), picture_width_(picture_width), picture_height_(picture_height) {}

bool OutputMapping::contains(const ScreenRect& desktop_rect) const {
  return desktop_rect.x1 >= logical_.x1 && desktop_rect.y1 >= logical_.y1 &&
         desktop_rect.x2 <= logical_.x2 && desktop_rect.y2 <= logical_.y2;
}

namespace {

// value * numerator / denominator, rounded down or up, in whole numbers (denominator > 0).
int scaled_down(std::int64_t value, int numerator, int denominator) {
  const std::int64_t product = value * numerator;
  return static_cast<int>(product >= 0 ? product / denominator
                                       : -((-product + denominator - 1) / denominator));
}
int scaled_up(std::int64_t value, int numerator, int denominator) {
  return -scaled_down(-value, numerator, denominator);
}

}  // namespace

ScreenRect OutputMapping::to_stream_edges(const ScreenRect& desktop_rect) const {
  if (logical_.width() <= 0 || logical_.height() <= 0) return {};
  const int lw = logical_.width();
  const int lh = logical_.height();
  // Every stream pixel that a logical pixel of the rectangle touches.
  return {
      std::clamp(scaled_down(desktop_rect.x1 - logical_.x1, picture_width_, lw), 0, picture_width_),
      std::clamp(scaled_down(desktop_rect.y1 - logical_.y1, picture_height_, lh), 0,
                 picture_height_),
      std::clamp(scaled_up(desktop_rect.x2 - logical_.x1, picture_width_, lw), 0, picture_width_),
      std::clamp(scaled_up(desktop_rect.y2 - logical_.y1, picture_height_, lh), 0,
                 picture_height_)};
}

ScreenRect OutputMapping::to_stream(const ScreenRect& desktop_rect) const {
  if (logical_.width() <= 0 || logical_.height() <= 0) return {};
  const int lw = logical_.width();
  const int lh = logical_.height();
  // The corner rounded down, the size scaled and rounded: a logical edge that falls inside a
  // stream pixel (62.5 at 1.25) starts at that pixel, as grim's picture of the area does, and
  // an area keeps its scaled size wherever it lies. At least one stream pixel.
  const int x1 = std::clamp(scaled_down(desktop_rect.x1 - logical_.x1, picture_width_, lw), 0,
                            picture_width_ - 1);
  const int y1 = std::clamp(scaled_down(desktop_rect.y1 - logical_.y1, picture_height_, lh), 0,
                            picture_height_ - 1);
  const auto size = [](int logical_size, int picture, int logical) {
    return static_cast<int>(std::max(1L, std::lround(double(logical_size) * picture / logical)));
  };
  return {x1, y1, std::min(x1 + size(desktop_rect.width(), picture_width_, lw), picture_width_),
          std::min(y1 + size(desktop_rect.height(), picture_height_, lh), picture_height_)};
}

ScreenRect OutputMapping::to_desktop(const ScreenRect& stream_rect) const {
  if (picture_width_ <= 0 || picture_height_ <= 0) return stream_rect;
  // Stream pixels are never negative: the divisions round down, or up where asked.
  const auto down = [](int value, int logical, int picture) {
    return static_cast<int>(std::int64_t{value} * logical / picture);
  };
  const auto up = [](int value, int logical, int picture) {
    return static_cast<int>((std::int64_t{value} * logical + picture - 1) / picture);
  };
  const int lw = logical_.width();
  const int lh = logical_.height();
  return {logical_.x1 + down(stream_rect.x1, lw, picture_width_),
          logical_.y1 + down(stream_rect.y1, lh, picture_height_),
          logical_.x1 + up(stream_rect.x2, lw, picture_width_),
          logical_.y1 + up(stream_rect.y2, lh, picture_height_)};
}

}  // namespace qmrk::platform
