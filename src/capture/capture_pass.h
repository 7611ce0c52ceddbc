#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "capture/capture_engine.h"
#include "capture/capture_view.h"
#include "capture/pass_runner.h"
#include "capture/single_shot.h"
#include "core/screen_layout.h"
#include "core/window_place.h"
#include "platform/screen_grab.h"

namespace qmrk {

// Where the desktop asks before the screen can be read (Wayland): the token of an earlier
// grant, where a new one is kept, and what runs while the grabber waits for the desktop. Each
// may be empty.
struct ScreenAccessHooks {
  std::function<std::string()> stored_token;
  std::function<void(const std::string& token)> keep_token;
  std::function<void()> while_waiting;
};

// The capture pass and the single shot as the program runs them: the form's values in, the
// screen grabber (opened at the first grab) and the capture engine with the run's state, the
// counter shown after every saved file.
class CapturePass final : public PassRunner {
 public:
  // screen_layout (the screens and their display scales) is asked once per pass or shot. The
  // context's timers must not outlive the window: the restore after a saved file needs it.
  CapturePass(const CaptureContext& context, CaptureView& view, WindowPlace& window,
              std::function<ScreenLayout()> screen_layout);
  CapturePass(const CapturePass&) = delete;
  CapturePass& operator=(const CapturePass&) = delete;

  // One pass; held while an area overlay is open. After a saved file the window's geometry from
  // before the pass is put back 100 ms later: the window manager may have moved the window during
  // the grab.
  void perform_capture() override;
  void perform_saving_capture() override;
  double seconds_since_last_capture() const override;
  // Validates the capture settings, then saves the screenshot area at once; a failure is
  // printed and shown in a box. While that box is open, further shots are ignored.
  void take_single_shot();
  void reset_capture_count();
  // Forgets the desktop's grant (its token) and, before the next grab, the grabber, so that
  // the desktop asks again which screen to share (Wayland).
  void forget_screen_access();
  // A picture of `rect` (the grabber's coordinates) through the screen access already open,
  // for the overlays; empty when none is open, a capture is under way, or the grab fails. It
  // never opens an access: that could ask the user.
  platform::RgbImage still_picture(const platform::ScreenRect& rect);
  void set_screen_access(ScreenAccessHooks hooks) { access_hooks_ = std::move(hooks); }

  const capture::CaptureEngine& engine() const { return engine_; }

 private:
  // Marks a capture under way for as long as it lives.
  class BusyScope {
   public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    bool& busy_;
  };

  void run_pass(bool save_always);
  platform::ScreenGrabber& grabber();
  // A pass while an area overlay is open: nothing of what it shows is compared or saved, and
  // the first pass after it takes a new reference.
  void hold_for_overlay();
  // With "Hide QMRK while capturing" checked: asks the view to keep the window out of the
  // screenshot area for its grab.
  capture::ClearScreenshotArea clear_screenshot_area() const;
  // Grabs the screenshot area and saves it; throws on failure.
  void save_single_shot();
  // Runs a grab; once the desktop has ended the screen access, drops the grabber so that the
  // next attempt asks the desktop again, and where the desktop shares a screen that does not
  // hold the area, forgets its token too, so that the desktop asks the user which screen.
  template <typename Grab>
  auto with_screen_access(Grab&& grab);

  CaptureContext context_;
  CaptureView& view_;
  WindowPlace& window_;
  std::function<ScreenLayout()> screen_layout_;
  ScreenAccessHooks access_hooks_;
  std::unique_ptr<platform::ScreenGrabber> grabber_;
  capture::CaptureEngine engine_;
  bool busy_ = false;
  // The grabber is dropped at the next grab: one may be under way (its wait lets events in).
  bool drop_grabber_ = false;
  bool held_ = false;
  SingleShot single_shot_{context_.form, context_.dialogs, [this] { save_single_shot(); }};
};

}  // namespace qmrk
