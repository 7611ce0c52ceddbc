#pragma once

#include <QObject>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
  // screen_layout (the screens and their display scales) is asked once per pass or shot; what
  // it returns is compared with the last pass's, so it may be kept until the screens change.
  // The context's timers must not outlive the window: the restore after a saved file needs it.
  CapturePass(const CaptureContext& context, CaptureView& view, WindowPlace& window,
              std::function<const ScreenLayout&()> screen_layout);
  CapturePass(const CapturePass&) = delete;
  CapturePass& operator=(const CapturePass&) = delete;
  // Waits for a file still being written.
  ~CapturePass() override;

  // One pass; held while an area overlay is open. A pass that saves hands its encoded file to
  // a thread of its own, which writes it and flushes it to the disk while the window goes on
  // answering; the file is counted, printed and reported once it has its name, and the
  // window's geometry from before the pass is put back 100 ms later (the window manager may
  // have moved the window during the grab).
  void perform_capture(const SaveFailed& save_failed) override;
  void perform_saving_capture(const SaveFailed& save_failed) override;
  bool saving() const override { return save_ != nullptr; }
  // Waits for a file still being written and reports it; a failure is printed only, for the
  // runs are ending (the program closes).
  void finish_saving();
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

  void run_pass(bool save_always, const SaveFailed& save_failed);
  platform::ScreenGrabber& grabber();
  // A pass while an area overlay is open, or while the window manager minimises, restores,
  // shows or hides a window of the program: nothing of what the screen shows is compared or
  // saved, and the passes after the hold take a new reference.
  void hold(HoldReason reason);
  // With "Hide QMRK while capturing" checked: asks the view to keep the window out of the
  // screenshot area for its grab.
  capture::ClearScreenshotArea clear_screenshot_area() const;
  // Grabs the screenshot area and saves it; throws on failure.
  void save_single_shot();
  // The pass's request from the form and the screens: kept from pass to pass, each part
  // rebuilt only when what it comes from changed (a watch asks ten times a second).
  const capture::CaptureRequest& current_request(bool save_always, OwnWindowPlaces own_windows);
  // Runs a grab; once the desktop has ended the screen access, drops the grabber so that the
  // next attempt asks the desktop again, and where the desktop shares a screen that does not
  // hold the area, forgets its token too, so that the desktop asks the user which screen.
  template <typename Grab>
  auto with_screen_access(Grab&& grab);

  // A saved pass's file while its thread writes it.
  struct SaveInFlight {
    std::thread writer;
    // Set by the writer before it posts its end: read after the join.
    std::optional<std::filesystem::path> file;
    std::exception_ptr failure;
    capture::CaptureResult result;
    std::string geometry;
    SaveFailed failed;
  };
  void start_save(const capture::CaptureResult& result, const std::string& geometry,
                  const SaveFailed& failed);
  // Who hears of a save's end: the runner that started the pass and the window; the window
  // only (the runs are ending); nobody but the log (the window is gone).
  enum class Completion { to_runner, runs_ending, window_gone };
  // The writer has ended (or is waited for): the save is finished or abandoned and reported.
  void complete_save(Completion completion);
  void report_pass(const capture::CaptureResult& result, bool save_ended);

  CaptureContext context_;
  CaptureView& view_;
  WindowPlace& window_;
  std::function<const ScreenLayout&()> screen_layout_;
  capture::CaptureRequest request_;
  // The form's texts that request_'s save folder and clearing were made from.
  std::string save_folder_text_;
  std::optional<bool> hides_while_capturing_;
  ScreenAccessHooks access_hooks_;
  std::unique_ptr<platform::ScreenGrabber> grabber_;
  capture::CaptureEngine engine_;
  bool busy_ = false;
  // The grabber is dropped at the next grab: one may be under way (its wait lets events in).
  bool drop_grabber_ = false;
  // Why the last pass held; none when it did not.
  std::optional<HoldReason> held_;
  // Why the passes after the hold renew the reference (the meter's reading says so).
  HoldReason renewing_after_ = HoldReason::overlay;
  bool own_windows_unknown_ = false;
  std::unique_ptr<SaveInFlight> save_;
  // Receives the writer's end on the UI thread.
  QObject save_events_;
  SingleShot single_shot_{context_.form, context_.dialogs, [this] { save_single_shot(); }};
};

}  // namespace qmrk
