/*
 * Restores the main window's place, size and font scale from stored settings, and records them
 * again. The first geometry comes from the parsed file, before the map is loaded; the later
 * restore works on the map and settles the scale first, because stored sizes are multiplied by it.
 * Helpers throw on unusable values, and the two restoring functions catch that, print a line and
 * fall back to defaults. A separate step moves a geometry text back onto the present screens. The
 * recording functions change just the map they are given; writing the file is left to the caller.
 */
#include "settings/window_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <stdexcept>

#include "core/log.h"
#include "core/number_text.h"
#include "settings/settings_text.h"

namespace qmrk {
namespace {

// Accepts JSON integers within the range of int; 800.0 is a float and is refused. Unsigned values
// get their own comparison, because reading 18446744073709551615 as int64_t would give -1 and pass
// the range test.
int stored_int(const SettingsMap& value, std::string_view key) {
  if (!value.is_number_integer()) {
    throw std::invalid_argument(std::string(key) + " is " + describe_json_type(value) +
                                ", not a whole number");
  }
  if (value.is_number_unsigned()
          ? value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
          : value.get<std::int64_t>() < std::numeric_limits<int>::min() ||
                value.get<std::int64_t>() > std::numeric_limits<int>::max()) {
    throw std::out_of_range(std::string(key) + " " + value.dump() + " is too large");
  }
  // The library converts to int without a range check, so this must stay behind the tests above.
  return value.get<int>();
}

// The four window keys, or none when one of them is missing or null.
std::optional<WindowGeometry> stored_window_keys(const SettingsMap& settings) {
  const std::string_view keys[] = {kWindowXKey, kWindowYKey, kWindowWidthKey, kWindowHeightKey};
  // All four keys are looked up before any is converted: a missing height gives none even when x
  // holds a text, which would otherwise throw.
  for (const std::string_view key : keys) {
    const auto it = settings.find(key);
    if (it == settings.end() || it->is_null()) return std::nullopt;
  }
  WindowGeometry stored;
  stored.x = stored_int(settings.at(kWindowXKey), kWindowXKey);
  stored.y = stored_int(settings.at(kWindowYKey), kWindowYKey);
  stored.width = stored_int(settings.at(kWindowWidthKey), kWindowWidthKey);
  stored.height = stored_int(settings.at(kWindowHeightKey), kWindowHeightKey);
  if (stored.width <= 0 || stored.height <= 0) {
    throw std::invalid_argument("window size " + std::to_string(stored.width) + "x" +
                                std::to_string(stored.height) + " is not a valid size");
  }
  return stored;
}

// The lower bound is applied last, so a window larger than the screen starts at 0. On a 1920 wide
// screen, offset 1800 with size 800 becomes 1120; with size 2500 the room is -580 and the result
// 0.
int clamp_to_screen(int offset, int size, int screen_size) {
  const std::int64_t room = std::int64_t{screen_size} - size;
  return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(offset, room)));
}

std::string clamped_geometry_text(WindowGeometry g, WindowSize screen) {
  g.x = clamp_to_screen(g.x, g.width, screen.width);
  g.y = clamp_to_screen(g.y, g.height, screen.height);
  return format_geometry(g);
}

int scaled_size(int size, double scale, std::string_view key) {
  // The fraction is dropped: 801 at scale 1.1 is 881.1 and gives 881.
  const double scaled = std::trunc(size * scale);
  // Written as a negated range so that NaN, for which each comparison is false, is refused too. It
  // must precede the cast, which is undefined for a double outside int.
  if (!(scaled >= 1 && scaled <= std::numeric_limits<int>::max())) {
    throw std::out_of_range(std::string(key) + " " + std::to_string(size) + " at scale " +
                            format_double_shortest(scale) + " gives no usable size");
  }
  return static_cast<int>(scaled);
}

// A geometry of the wrong type throws and does not fall through to the four keys, whereas a null
// or empty one does.
WindowPlacement restored_placement(const SettingsMap& settings, double scale, WindowSize screen) {
  const auto geometry = settings.find(kWindowGeometryKey);
  if (geometry != settings.end() && !geometry->is_null()) {
    if (!geometry->is_string()) {
      throw std::invalid_argument(std::string(kWindowGeometryKey) + " is " +
                                  describe_json_type(*geometry) + ", not a text");
    }
    const std::string& text = geometry->get_ref<const std::string&>();
    // The empty braces make size 0 x 0, not the member's default; size has a meaning only when
    // there is no geometry.
    if (!text.empty()) return {text, {}};
  }
  if (std::optional<WindowGeometry> stored = stored_window_keys(settings)) {
    stored->width = scaled_size(stored->width, scale, kWindowWidthKey);
    stored->height = scaled_size(stored->height, scale, kWindowHeightKey);
    return {clamped_geometry_text(*stored, screen), {}};
  }
  return {std::nullopt, kFallbackWindowSize};
}

// A computed scale on the grid of four decimals: 1.0 + 0.1 + 0.1 gives 1.2.
double round_window_scale(double scale) {
  constexpr double kGrid = 10'000;
  return std::round(scale * kGrid) / kGrid;
}

}  // namespace

WindowPlacement first_window_geometry(const SettingsReading& reading, WindowSize screen) {
  if (!reading.exists) {
    print_line("No settings file found, using default geometry");
    // Here the braces build a whole WindowPlacement, so its defaults apply: no geometry and
    // kInitialWindowSize.
    return {};
  }
  if (!reading.object) {
    print_line("Error loading window geometry: " + reading.error);
    return {};
  }
  try {
    // The stored size is used unscaled, and the geometry text key is not consulted at this stage.
    if (const std::optional<WindowGeometry> stored = stored_window_keys(*reading.object)) {
      const std::string text = clamped_geometry_text(*stored, screen);
      print_line("Restored window geometry: " + text);
      return {text, {}};
    }
    print_line("Using default window geometry");
    return {};
  } catch (const std::exception& error) {
    log_error(std::string("Error loading window geometry: ") + error.what());
    return {};
  }
}

WindowStateRestore restore_window_state(const SettingsMap& settings, WindowSize screen) {
  WindowStateRestore restore;
  const auto scale = settings.find(kWindowScaleKey);
  if (scale == settings.end()) {
    // A first start runs the same pass at 1.0 that every later start runs, so that the window
    // looks the same from the first run on.
    restore.font_pass = true;
  } else if (scale->is_number() && scale->get<double>() > 0) {
    const double stored = scale->get<double>();
    try {
      // Called for its exception alone. A scale of 1e9 would need a font of 9e9 points and throws
      // before the two assignments, leaving 1.0 and no font pass. A scale such as 3.0 passes
      // unclamped; next_window_scale brings it into range.
      scaled_font_size(stored);
      restore.scale_factor = stored;
      restore.font_pass = true;
    } catch (const std::exception& error) {
      log_error(std::string("Error restoring window state: ") + error.what() + "; using scale 1.0");
    }
  }
  // A try block of its own, so that a bad geometry does not undo the scale accepted above;
  // placement then keeps its 800 x 600 default.
  try {
    restore.placement = restored_placement(settings, restore.scale_factor, screen);
  } catch (const std::exception& error) {
    log_error(std::string("Error restoring window state: ") + error.what() +
              "; using the default geometry");
  }
  return restore;
}

namespace {

// How far apart a rectangle is from a point, in pixels along both axes; 0 inside it.
double distance_to(const WindowGeometry& area, double x, double y) {
  // At most one of the outer terms is positive: for an area from 0 to 1920, x = 2000 gives
  // max(-2000, 0, 80) = 80. Working in double keeps the sums from overflowing int.
  const double dx = std::max({double(area.x) - x, 0.0, x - (double(area.x) + area.width)});
  const double dy = std::max({double(area.y) - y, 0.0, y - (double(area.y) + area.height)});
  return std::hypot(dx, dy);
}

// The length of the overlap of [a, a + a_size) and [b, b + b_size).
std::int64_t overlap(std::int64_t a, std::int64_t a_size, std::int64_t b, std::int64_t b_size) {
  // Spans that do not meet give a negative difference, raised to 0. [1850, 2650) and [0, 1920)
  // share 1920 - 1850 = 70.
  return std::max<std::int64_t>(0, std::min(a + a_size, b + b_size) - std::max(a, b));
}

// Where an offset goes so that size fits from screen_start on a screen of screen_size.
int place_within(int offset, int size, int screen_start, int screen_size) {
  // The last offset at which size still fits. A screen from 1920, 1280 wide, with size 800 gives
  // 2400, so offset 5000 becomes 2400. When size exceeds the screen, last lies before screen_start
  // and screen_start wins.
  const std::int64_t last = std::int64_t{screen_start} + screen_size - size;
  return static_cast<int>(
      std::max<std::int64_t>(screen_start, std::min<std::int64_t>(offset, last)));
}

}  // namespace

std::string keep_on_screens(const std::string& geometry_text,
                            const std::vector<WindowGeometry>& screens) {
  constexpr int kVisibleWidth = 100;
  constexpr int kVisibleHeight = 50;
  const std::optional<GeometryText> parsed = parse_geometry(geometry_text);
  if (screens.empty() || !parsed || !parsed->width || !parsed->height || !parsed->x || !parsed->y) {
    return geometry_text;
  }
  WindowGeometry window{*parsed->width, *parsed->height, *parsed->x, *parsed->y};
  const std::int64_t need_width = std::min(kVisibleWidth, window.width);
  const std::int64_t need_height = std::min(kVisibleHeight, window.height);
  // One screen must meet both needs by itself; parts on different screens are not added up, so 60
  // visible columns on each of two do not make 100.
  for (const WindowGeometry& screen : screens) {
    if (overlap(window.x, window.width, screen.x, screen.width) >= need_width &&
        overlap(window.y, window.height, screen.y, screen.height) >= need_height) {
      return geometry_text;
    }
  }
  const double centre_x = window.x + window.width / 2.0;
  const double centre_y = window.y + window.height / 2.0;
  // The empty list was turned away above, so there is an element to refer to. Among equally near
  // screens the first in the list is taken.
  const WindowGeometry& nearest = *std::min_element(
      screens.begin(), screens.end(), [&](const WindowGeometry& a, const WindowGeometry& b) {
        return distance_to(a, centre_x, centre_y) < distance_to(b, centre_x, centre_y);
      });
  // With one 1920x1080 screen at 0,0, an 800x600 window at 5000,100 moves to 1120,100.
  window.x = place_within(window.x, window.width, nearest.x, nearest.width);
  window.y = place_within(window.y, window.height, nearest.y, nearest.height);
  const std::string moved = format_geometry(window);
  print_line("Window geometry " + geometry_text + " lies off every screen; using " + moved);
  return moved;
}

bool record_window_geometry(SettingsMap& settings, std::string_view geometry_text,
                            double scale_factor) {
  // A negative place is written after its plus sign, as in 800x600+-20+30; 800x600-20+30 does not
  // match.
  static const std::regex pattern(R"(([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(geometry_text.begin(), geometry_text.end(), match, pattern,
                         std::regex_constants::match_continuous)) {
    return false;
  }
  const auto number = [&](std::size_t group) -> std::optional<int> {
    // The pattern allows any count of digits, so the number is range-checked as a double before it
    // is narrowed to int.
    const std::optional<double> value = parse_number(match[group].str());
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(*value);
  };
  const std::optional<int> width = number(1), height = number(2), left = number(3), top = number(4);
  // All four numbers are settled before the first write, so returning false leaves the map
  // untouched.
  if (!width || !height || !left || !top) return false;
  settings[kWindowXKey] = *left;
  settings[kWindowYKey] = *top;
  settings[kWindowWidthKey] = *width;
  settings[kWindowHeightKey] = *height;
  settings[kWindowGeometryKey] = std::string(geometry_text);
  settings[kWindowScaleKey] = scale_factor;
  print_line("Saved window geometry: " + std::string(geometry_text));
  return true;
}

std::optional<double> next_window_scale(double scale_factor, double scale_change) {
  // A step's sum is rounded, so that steps of a tenth do not gather binary error: "-" after
  // "+" gives back exactly the scale it started from. A zero change only brings the scale
  // into range.
  const double sum =
      scale_change == 0 ? scale_factor : round_window_scale(scale_factor + scale_change);
  // From 1.95 a step of 0.1 gives 2.05 and is held at 2.0. The clamp yields exactly 0.5 or 2.0 at
  // the ends, so a further step outward compares equal and returns none.
  const double next = std::max(0.5, std::min(2.0, sum));
  if (next == scale_factor) return std::nullopt;
  return next;
}

// The window keys stay as they were; restore_window_state reads this scale at the next start.
void record_window_scale(SettingsMap& settings, double scale_factor) {
  settings[kWindowScaleKey] = scale_factor;
}

// Halves round away from zero: scale 0.5 gives 4.5 and so 5 points, scale 1.2 gives 10.8 and so
// 11.
int scaled_font_size(double scale) {
  // Rounded to nearest, so that a scale a hair below a whole size keeps that size; at least
  // one point, the smallest size a font has.
  const double size = std::max(1.0, std::round(9 * scale));
  if (!(size <= std::numeric_limits<int>::max())) {
    throw std::out_of_range("font scale " + format_double_shortest(scale) +
                            " gives no usable font size");
  }
  return static_cast<int>(size);
}

}  // namespace qmrk
