#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry_text.h"
#include "settings/settings_map.h"
#include "settings/settings_store.h"

namespace qmrk {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The main window's default size, also its minimum.
inline constexpr WindowSize kInitialWindowSize{1024, 768};
// The size the start-up restore gives when the map holds no usable geometry.
inline constexpr WindowSize kFallbackWindowSize{800, 600};

// How to place the main window: a geometry text to give the toolkit unchanged, or else a size
// alone (the place left to the window manager).
struct WindowPlacement {
  std::optional<std::string> geometry;
  WindowSize size = kInitialWindowSize;
  bool operator==(const WindowPlacement&) const = default;
};

// The first geometry of the new main window, taken from the settings file as read before the
// map is loaded: the four window keys with the place clamped to the screen, else the initial
// size. Prints the line of the road taken; never throws.
WindowPlacement first_window_geometry(const SettingsReading& reading, WindowSize screen);

// The start-up restore from the loaded map.
struct WindowStateRestore {
  double scale_factor = 1.0;
  bool font_pass = false;  // run the font pass with scale_factor
  WindowPlacement placement{std::nullopt, kFallbackWindowSize};
};
// Scale: none stored gives 1.0 with the font pass; a stored number greater than 0 whose fonts
// can be sized is taken as it is; any other stored value gives 1.0 without a font pass.
// Geometry: a non-empty "__window_geometry__" text unchanged; else the four keys, the size
// multiplied by the scale and the place clamped to the screen; else 800 x 600. Hand-edited
// values that cannot be used (a geometry that is not a text, window keys that are not integers,
// sizes that overflow) give the defaults with a printed line. Never throws.
WindowStateRestore restore_window_state(const SettingsMap& settings, WindowSize screen);

// A stored geometry text as it may be applied on the screens there are now (each a rectangle
// of the desktop, in physical pixels). A window of which at least 100 x 50 pixels (or all of
// it, when it is smaller) lie on one screen keeps its place, however far the rest reaches out;
// one that lies off every screen, as after the monitor it was on went away, is moved onto the
// nearest screen, inside it when it fits, with its size unchanged, and a line says so. A text
// that is not a full geometry, or no screens, leaves the text as it is.
std::string keep_on_screens(const std::string& geometry_text,
                            const std::vector<WindowGeometry>& screens);

// Records the window state in the map when the geometry text matches WxH+X+Y from its start
// ("__window_x__", "__window_y__", "__window_width__", "__window_height__",
// "__window_geometry__", "__window_scale__", in that order) and prints the line of success.
// Returns false, printing nothing, when it does not match.
bool record_window_geometry(SettingsMap& settings, std::string_view geometry_text,
                            double scale_factor);

// One step of the font scale: the sum rounded to four decimals and clamped to 0.5..2.0, or
// none when that is the present scale. A step of 0 only clamps.
std::optional<double> next_window_scale(double scale_factor, double scale_change);

// After a step the map keeps the new scale as "__window_scale__".
void record_window_scale(SettingsMap& settings, double scale_factor);

// The point size of the default and the button font at a scale: 9 x scale rounded to nearest,
// at least 1. Throws std::out_of_range when that is no usable size.
int scaled_font_size(double scale);

}  // namespace qmrk
