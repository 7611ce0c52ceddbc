#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/screen_grab.h"

namespace qmrk {

// The states of the "Start", "Stop" and "Pause" buttons of the Auto Capture section.
//   idle:     Start enabled, Stop disabled, Pause disabled (text "Pause")
//   watching: Start disabled, Stop enabled, Pause enabled (text "Pause")
//   paused:   Start disabled, Stop enabled, Pause enabled (text "Resume")
enum class WatchButtons { idle, watching, paused };

// Where the program's own windows stand on the screen, as the capture pass leaves them out.
struct OwnWindowPlaces {
  // Frames included, in physical desktop pixels: the main window, dialogs, overlays, notices,
  // as long as the screen shows them.
  std::vector<platform::ScreenRect> rects;
  // One of them is being minimised, restored, shown or hidden, and the window manager is not
  // done with it: its frame still stands where the window no longer is, or not yet where it
  // is (an animation drawn outside both). What the screen shows meanwhile is no change.
  bool changing = false;
  // The system does not say where the program's windows stand (a Wayland desktop whose
  // compositor keeps it to itself): none is left out.
  bool unknown = false;
};

// The view's half of capturing: what the capture pass, the single shot's hotkey, the watch,
// the countdown and the intermittent run show in the window. The main window implements it.
class CaptureView {
 public:
  virtual ~CaptureView() = default;
  virtual void set_watch_state(WatchButtons state) = 0;
  virtual void set_countdown_text(const std::string& text) = 0;
  // active: "Start Intermittent" disabled and "Stop Intermittent" enabled; the reverse if not.
  virtual void set_intermittent_state(bool active) = 0;
  // The counter row: "Captures: <count>".
  virtual void set_capture_count(int count) = 0;
  // The shortcut section's label: "Current Shortcut: <text>".
  virtual void set_shortcut_text(const std::string& text) = 0;
  // Takes the program's window off the screen when it covers part of `area` (in the window
  // system's coordinates)
  // and brings it back where it was when the returned handle goes. Returns once the window is
  // off the screen; nothing happens where it does not stand in the way.
  virtual std::shared_ptr<void> keep_window_out_of(const platform::ScreenRect& /*area*/) {
    return nullptr;
  }
  // Where the program's own windows stand on the screen; asked once a pass.
  virtual OwnWindowPlaces own_windows() { return {}; }
  // Whether an overlay that draws or shows the areas is up (or on its way): the watch holds
  // meanwhile.
  virtual bool area_overlay_open() const { return false; }
};

}  // namespace qmrk
