#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/screen_layout.h"
#include "platform/screen_grab.h"

namespace qmrk {

// The areas the display overlay shows, as area texts.
struct AreaTexts {
  std::string screenshot;
  std::string monitor;
  std::vector<std::string> ignored;
};

// What setting and showing the areas need of the main window, which owns the overlays and
// implements it.
class AreaView {
 public:
  virtual ~AreaView() = default;
  // Takes the window out of the way of a selection; returns its geometry text from before, for
  // the window to come back at.
  virtual std::string minimize_window() = 0;
  // The selection overlay for one area ("screenshot", "monitor" or "ignore"): a dragged
  // rectangle goes to on_selected as area text; when the overlay ends the window comes back at
  // restore_geometry. guides (physical desktop pixels) are outlined for orientation.
  virtual void open_selection_overlay(const std::string& area_type, const ScreenLayout& layout,
                                      std::function<void(std::string area_text)> on_selected,
                                      const std::string& restore_geometry,
                                      const std::vector<platform::ScreenRect>& guides) = 0;
  // Minimises the window and shows the areas on the screens as `layout` gives them once the
  // window is down; the window comes back when the overlay ends.
  virtual void open_area_display(std::function<ScreenLayout()> layout, const AreaTexts& areas) = 0;
};

}  // namespace qmrk
