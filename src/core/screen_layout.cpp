#include "core/screen_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace qmrk {
namespace {

// Out-of-range results are clamped rather than left to undefined behaviour; a grab of such a
// rectangle then fails as outside the screens.
int clamp_to_int(double value) {
  if (!std::isfinite(value)) return 0;
  const double limit = static_cast<double>(std::numeric_limits<int>::max());
  return static_cast<int>(std::clamp(value, -limit, limit));
}

// Only the part beyond the screen's corner is scaled, and truncated toward zero.
int to_physical(int origin, int logical, double scale) {
  return clamp_to_int(origin + std::trunc((static_cast<double>(logical) - origin) * scale));
}
// A division, not a multiplication by the inverse: 300 / 1.5 must give 200, not 199.99...
int to_logical(int origin, int physical, double scale) {
  return clamp_to_int(origin + std::trunc((static_cast<double>(physical) - origin) / scale));
}

bool holds_physical(const platform::ScreenRect& rect, int x, int y) {
  return x >= rect.x1 && x < rect.x2 && y >= rect.y1 && y < rect.y2;
}

// A screen's logical extent starts at its corner and is its physical size divided by scale.
bool holds_logical(const DesktopScreen& screen, int x, int y) {
  const double dx = static_cast<double>(x) - screen.rect.x1;
  const double dy = static_cast<double>(y) - screen.rect.y1;
  return dx >= 0 && dy >= 0 && dx * screen.scale < screen.rect.width() &&
         dy * screen.scale < screen.rect.height();
}

template <typename Holds>
DesktopScreen owning_screen(const ScreenLayout& layout, Holds holds) {
  if (layout.screens.empty()) return {{0, 0, 0, 0}, layout.scale_without_screens};
  for (const DesktopScreen& screen : layout.screens) {
    if (holds(screen)) return screen;
  }
  return layout.screens.front();
}

// Whether the screens together cover the whole of `rect`: the rectangle is cut along every
// screen edge that crosses it, and each piece must lie on some screen.
bool covered(const platform::ScreenRect& rect, const std::vector<DesktopScreen>& screens) {
  std::vector<int> xs{rect.x1, rect.x2};
  std::vector<int> ys{rect.y1, rect.y2};
  for (const DesktopScreen& screen : screens) {
    for (const int x : {screen.rect.x1, screen.rect.x2}) {
      if (x > rect.x1 && x < rect.x2) xs.push_back(x);
    }
    for (const int y : {screen.rect.y1, screen.rect.y2}) {
      if (y > rect.y1 && y < rect.y2) ys.push_back(y);
    }
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    if (xs[i] == xs[i + 1]) continue;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      if (ys[j] == ys[j + 1]) continue;
      // Every piece lies wholly on a screen or wholly off them all: its corner tells.
      const bool on_a_screen = std::any_of(
          screens.begin(), screens.end(),
          [&](const DesktopScreen& screen) { return holds_physical(screen.rect, xs[i], ys[j]); });
      if (!on_a_screen) return false;
    }
  }
  return true;
}

}  // namespace

ScreenLayout ScreenLayout::with_one_scale(double scale) {
  ScreenLayout layout;
  layout.scale_without_screens = scale;
  return layout;
}

AreaRect physical_to_area(const platform::ScreenRect& drawn, const ScreenLayout& layout) {
  const DesktopScreen screen = owning_screen(
      layout, [&](const DesktopScreen& s) { return holds_physical(s.rect, drawn.x1, drawn.y1); });
  return {to_logical(screen.rect.x1, drawn.x1, screen.scale),
          to_logical(screen.rect.y1, drawn.y1, screen.scale),
          to_logical(screen.rect.x1, drawn.x2, screen.scale),
          to_logical(screen.rect.y1, drawn.y2, screen.scale)};
}

platform::ScreenRect area_to_physical(const AreaRect& area, const ScreenLayout& layout) {
  const DesktopScreen screen = owning_screen(
      layout, [&](const DesktopScreen& s) { return holds_logical(s, area.x1, area.y1); });
  return {to_physical(screen.rect.x1, area.x1, screen.scale),
          to_physical(screen.rect.y1, area.y1, screen.scale),
          to_physical(screen.rect.x1, area.x2, screen.scale),
          to_physical(screen.rect.y1, area.y2, screen.scale)};
}

void check_on_screens(const platform::ScreenRect& rect, const ScreenLayout& layout) {
  if (std::int64_t{rect.x2} - rect.x1 <= 0 || std::int64_t{rect.y2} - rect.y1 <= 0) {
    throw std::runtime_error("cannot grab " + platform::describe(rect) +
                             ": the rectangle is empty");
  }
  if (layout.screens.empty() || covered(rect, layout.screens)) return;
  if (layout.screens.size() == 1) {
    const platform::ScreenRect& screen = layout.screens.front().rect;
    throw std::runtime_error(
        "cannot grab " + platform::describe(rect) + ": the rectangle reaches outside the screen (" +
        std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + ")");
  }
  std::string screens;
  for (const DesktopScreen& screen : layout.screens) {
    screens += (screens.empty() ? "" : ", ") + describe_screen(screen);
  }
  throw std::runtime_error("cannot grab " + platform::describe(rect) +
                           ": the rectangle reaches outside the screens (" + screens + ")");
}

namespace {

// The screen that holds all of `rect`, by its index; none when no single one does.
std::optional<std::size_t> screen_holding(const platform::ScreenRect& rect,
                                          const ScreenLayout& layout) {
  for (std::size_t i = 0; i < layout.screens.size(); ++i) {
    if (platform::intersect(rect, layout.screens[i].rect) == rect) return i;
  }
  return std::nullopt;
}

std::string screen_name(std::size_t index, const ScreenLayout& layout) {
  return index < layout.screen_names.size() && !layout.screen_names[index].empty()
             ? layout.screen_names[index]
             : describe_screen(layout.screens[index]);
}

}  // namespace

void check_on_one_screen(const platform::ScreenRect& monitor,
                         const platform::ScreenRect& screenshot, const ScreenLayout& layout) {
  const std::optional<std::size_t> watched = screen_holding(monitor, layout);
  const std::optional<std::size_t> saved = screen_holding(screenshot, layout);
  if (!watched || !saved || *watched == *saved) return;
  throw std::runtime_error("the monitor area lies on " + screen_name(*watched, layout) +
                           " and the screenshot area on " + screen_name(*saved, layout) +
                           ", and this desktop shares one screen at a time: set both areas on "
                           "one screen");
}

platform::ScreenRect to_grab_coordinates(const platform::ScreenRect& rect,
                                         const ScreenLayout& layout) {
  const auto shift = [](int value, int by) {
    return clamp_to_int(static_cast<double>(value) + by);
  };
  return {shift(rect.x1, layout.grab_origin_x), shift(rect.y1, layout.grab_origin_y),
          shift(rect.x2, layout.grab_origin_x), shift(rect.y2, layout.grab_origin_y)};
}

std::string describe_screen(const DesktopScreen& screen) {
  const auto signed_text = [](int value) { return (value < 0 ? "" : "+") + std::to_string(value); };
  return std::to_string(screen.rect.width()) + "x" + std::to_string(screen.rect.height()) +
         signed_text(screen.rect.x1) + signed_text(screen.rect.y1);
}

}  // namespace qmrk
