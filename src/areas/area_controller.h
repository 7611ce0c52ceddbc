#pragma once

#include <functional>
#include <string>
#include <vector>

#include "areas/area_view.h"
#include "core/form_state.h"
#include "core/screen_layout.h"
#include "core/timers.h"

namespace qmrk {

// The screenshot area, the monitor area and the ignored areas as the user sets them: chosen by
// dragging on the screen a second after the main window went down, and stored into the form;
// copied, cleared and shown on the screen.
class AreaController {
 public:
  // timers: must not outlive the view (a selection starts on them). screen_layout: the
  // screens and their display scales, asked afresh for every overlay.
  AreaController(FormState& form, Timers& timers, AreaView& view,
                 std::function<ScreenLayout()> screen_layout);

  // area_type: "screenshot", "monitor", or "ignore" for one more ignored area. Minimises the
  // window and opens the selection overlay a second later.
  void begin_area_selection(const std::string& area_type);
  // The overlay at once; the window comes back at restore_geometry when it ends.
  void start_area_selection(const std::string& area_type, const std::string& restore_geometry);
  void clear_ignore_areas();
  // "Same as Screenshot": the monitor area becomes the screenshot area.
  void copy_screenshot_area();
  void show_areas();

 private:
  std::vector<platform::ScreenRect> ignore_guides(const ScreenLayout& layout) const;

  FormState& form_;
  Timers& timers_;
  AreaView& view_;
  std::function<ScreenLayout()> screen_layout_;
};

}  // namespace qmrk
