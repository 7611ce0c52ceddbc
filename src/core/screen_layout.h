#pragma once

#include <string>
#include <vector>

#include "core/area_text.h"
#include "platform/screen_grab.h"

namespace qmrk {

// One screen of the desktop: where it lies in physical desktop pixels, whose origin is the
// top-left corner of the primary screen (a screen left of or above the primary one has
// negative coordinates), and its display scale (dots per inch / 96).
struct DesktopScreen {
  platform::ScreenRect rect;
  double scale = 1.0;
  bool operator==(const DesktopScreen&) const = default;
};

// The screens of the desktop side by side, the primary one first, and where the desktop's
// origin lies in the coordinates the screen grabber works in (the X root window's, for one,
// in which the primary screen need not start at 0,0).
//
// An area is stored in logical pixels. Each screen keeps its top-left corner in both kinds of
// pixels and scales only what lies beyond it, so that with one screen at the origin the
// conversions are the plain divisions and multiplications by the scale, and with several each
// logical point still belongs to one screen. A rectangle is converted with the scale of the
// screen that holds its top-left corner, the one it was drawn on: a stored area carries no
// screen, and this way both directions find the same one.
struct ScreenLayout {
  std::vector<DesktopScreen> screens;
  // The same screens' names as the system gives them (the compositor's output names on
  // Wayland), in the same order; empty where none are known.
  std::vector<std::string> screen_names;
  int grab_origin_x = 0;
  int grab_origin_y = 0;
  // The scale used when no screen is known (the desktop could not be asked): every
  // coordinate is then divided or multiplied by it, and no screen bounds are checked here.
  double scale_without_screens = 1.0;

  // A desktop whose screens are not known, at one scale.
  static ScreenLayout with_one_scale(double scale);
  // The primary screen's scale; scale_without_screens when no screen is known.
  double primary_scale() const {
    return screens.empty() ? scale_without_screens : screens.front().scale;
  }
  bool operator==(const ScreenLayout&) const = default;
};

// The logical area of a rectangle drawn in physical desktop pixels: each coordinate through
// the scale of the screen holding the rectangle's top-left corner (the primary's when no
// screen holds it), truncated toward zero.
AreaRect physical_to_area(const platform::ScreenRect& drawn, const ScreenLayout& layout);

// The physical desktop pixels of a logical area, the reverse of physical_to_area.
platform::ScreenRect area_to_physical(const AreaRect& area, const ScreenLayout& layout);

// Throws std::runtime_error naming the rectangle (physical desktop pixels) when it is empty
// or any part of it lies outside every screen of the layout; with one screen in the words
// the grabbers use. Checks nothing more when no screen is known.
void check_on_screens(const platform::ScreenRect& rect, const ScreenLayout& layout);

// Throws std::runtime_error when `monitor` and `screenshot` (physical desktop pixels) each lie
// on one screen, but not the same one: for a grabber that can read one screen at a time.
// Checks nothing where either lies across screens, or no screen is known.
void check_on_one_screen(const platform::ScreenRect& monitor,
                         const platform::ScreenRect& screenshot, const ScreenLayout& layout);

// A rectangle of physical desktop pixels in the grabber's coordinates.
platform::ScreenRect to_grab_coordinates(const platform::ScreenRect& rect,
                                         const ScreenLayout& layout);

// "1920x1080+0+0": a screen's size and place as the layout holds it.
std::string describe_screen(const DesktopScreen& screen);

}  // namespace qmrk
