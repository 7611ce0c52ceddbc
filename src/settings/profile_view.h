#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/geometry_text.h"
#include "core/window_place.h"
#include "settings/settings_map.h"
#include "settings/window_state.h"

namespace qmrk {

// What the profiles and the window state need of the main window. The main window
// implements it.
class ProfileView : public WindowPlace {
 public:
  // Offers these names in the profile combobox, none of them chosen yet. Not the user's pick.
  virtual void set_profile_choices(const std::vector<std::string>& names) = 0;
  virtual WindowGeometry window_geometry() const = 0;
  // The primary screen's size; the initial window size when there is no screen.
  virtual WindowSize screen_size() const = 0;
  // Every screen's rectangle of the desktop, in physical pixels.
  virtual std::vector<WindowGeometry> screen_areas() const = 0;
  virtual void resize_window(WindowSize size) = 0;
  // Lets the window be resized in both directions; the minimum size stays.
  virtual void unlock_window_size() = 0;
  // The font pass at a scale; throws std::out_of_range for a scale that gives no font size.
  virtual void apply_font_scaling(double scale) = 0;
  // The "New Setting" dialog: a new profile name, or none when the user cancelled.
  virtual std::optional<std::string> ask_new_setting_name(const SettingsMap& settings,
                                                          Dialogs& dialogs) = 0;
};

}  // namespace qmrk
