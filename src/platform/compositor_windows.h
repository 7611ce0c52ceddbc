#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/screen_grab.h"

namespace qmrk::platform {

// One top-level window of this process as the compositor shows it.
struct PlacedWindow {
  std::string title;
  // Frame included (border and title bar), in the compositor's layout: the desktop's logical
  // pixels, the outputs where the compositor places them.
  ScreenRect frame;
  // Where the window's own surface begins, inside the frame, in the same pixels: what the
  // program places beside the window (a menu) is placed from there.
  int content_x = 0;
  int content_y = 0;
};

// Where a compositor that keeps its windows' places to itself (a Wayland desktop) shows the
// windows of this process. Keeps its connection between calls; used from one thread.
class CompositorWindows {
 public:
  virtual ~CompositorWindows() = default;
  // The windows of this process on a workspace the compositor shows now. Throws
  // std::runtime_error when the compositor does not answer (it ended, or answered nonsense);
  // the next call connects again.
  virtual std::vector<PlacedWindow> shown_windows() = 0;
};

// The compositor of this session that tells where its windows stand, or null where none does:
// only sway (and what speaks its IPC at $SWAYSOCK) tells; GNOME's and KDE's Wayland sessions
// keep it to themselves.
std::unique_ptr<CompositorWindows> compositor_windows();

}  // namespace qmrk::platform
