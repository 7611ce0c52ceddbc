#pragma once

#include <QObject>
#include <deque>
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
#include "capture/privacy_pause.h"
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
  // Lets the window paint while the grabber waits; with user_input, while a new access opens
  // (the desktop's question, its first picture), also the user's clicks and keys, so that
  // "Stop" works then.
  std::function<void(bool user_input)> while_waiting;
  // Whether a watch or an intermittent run is active.
  std::function<bool()> runs_active;
  // The window is closing: no wait for the desktop is wanted any more.
  std::function<bool()> closing;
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
  // A pass's file or a single shot's is still being written.
  bool saving() const override { return !saves_.empty(); }
  // Waits for the files still being written and reports them; a failure is printed only, for
  // the runs are ending (the program closes).
  void finish_saving();
  double seconds_since_last_capture() const override;
  // Validates the capture settings, then grabs the screenshot area at once and hands its file
  // to the writer, after the files before it: the window answers while it is flushed. The
  // shot is counted and printed once its file has its name; a failure, then or now, is printed
  // and shown in a box. While that box is open, further shots are ignored.
  void take_single_shot();
  void reset_capture_count();
  // Forgets the desktop's grant (its token) and, before the next grab, the grabber, so that
  // the desktop asks again which screen to share (Wayland).
  void forget_screen_access();
  // A watch or an intermittent run ended: when none runs any more, the screen access closes
  // (on Wayland the desktop's cast ends, and with it its sharing indicator; the next start
  // opens a new one from the kept token, without asking). A wait for the desktop that a run's
  // pass began ends at once.
  void run_ended() override;
  // A picture of `rect` (the grabber's coordinates) through the screen access already open,
  // for the overlays; empty when none is open, a capture is under way, or the grab fails. It
  // never opens an access: that could ask the user.
  platform::RgbImage still_picture(const platform::ScreenRect& rect);
  void set_screen_access(ScreenAccessHooks hooks) { access_hooks_ = std::move(hooks); }
  // What holds the passes for privacy (the session's lock, named windows over the areas);
  // none: nothing does. It must outlive this pass.
  void set_privacy_pause(capture::PrivacyPause* pause) { privacy_ = pause; }

  const capture::CaptureEngine& engine() const { return engine_; }

 private:
  // Who grabs: a run's pass or a single shot.
  enum class Opener { run, single_shot };
  // Marks a capture under way for as long as it lives; at its end, closes the screen access
  // when no run wants it any more.
  class BusyScope {
   public:
    BusyScope(CapturePass& pass, Opener opener) : pass_(pass), opener_(opener) {
      pass_.busy_ = true;
    }
    ~BusyScope() { pass_.capture_ended(opener_); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    CapturePass& pass_;
    Opener opener_;
  };
  void capture_ended(Opener opener);

  void run_pass(bool save_always, const SaveFailed& save_failed);
  platform::ScreenGrabber& grabber(Opener opener);
  // While a new access opens: lets the window (and the user) in, and throws
  // ScreenWaitAbandoned once no one wants the access any more.
  void while_opening_waits();
  bool runs_active() const { return access_hooks_.runs_active && access_hooks_.runs_active(); }
  // Closes the grabber when no run is active and no capture is under way.
  void close_screen_access_when_idle();
  // After a single shot with no run active: closes the grabber a while later, unless another
  // shot or a run comes first.
  void close_screen_access_later();
  // A pass while an area overlay is open, or while the window manager minimises, restores,
  // shows or hides a window of the program: nothing of what the screen shows is compared or
  // saved, and the passes after the hold take a new reference.
  void hold(HoldReason reason);
  // Whether the pass must hold for privacy, which it then reports; the first pass after the
  // pause takes a new reference.
  bool held_for_privacy(const capture::CaptureRequest& request);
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

  // A file on its way to the disk: a saved pass's or a single shot's, the same one as the
  // engine's pending save in the same place of the queue. The first of the queue is written on
  // a thread of its own; the next starts once it is reported.
  struct SaveInFlight {
    std::thread writer;
    bool single_shot = false;
    // Set by the writer before it posts its end: read after the join.
    std::optional<std::filesystem::path> file;
    std::exception_ptr failure;
    capture::CaptureResult result;
    std::string geometry;
    SaveFailed failed;
  };
  // Queues the engine's file begun last; writes it now when nothing is before it.
  void queue_save(std::unique_ptr<SaveInFlight> save);
  void start_writer();
  // Who hears of a save's end: the runner that started the pass and the window; the window
  // only (the runs are ending); nobody but the log (the window is gone).
  enum class Completion { to_runner, runs_ending, window_gone };
  // Waits for the first file of the queue (writing it here when its writer has not started),
  // finishes or abandons it, reports it and starts the writer of the next.
  void complete_save(Completion completion);
  void report_pass(const capture::CaptureResult& result, bool save_ended);
  void report_single_shots_saving();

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
  // Set while an access opens, until its first grab has its picture.
  std::optional<Opener> opening_;
  Timers::Id close_access_later_ = 0;
  // The current grabber's missing first picture was printed.
  bool told_no_picture_yet_ = false;
  // Why the last pass held; none when it did not.
  std::optional<HoldReason> held_;
  // Why the passes after the hold renew the reference (the meter's reading says so).
  HoldReason renewing_after_ = HoldReason::overlay;
  bool own_windows_unknown_ = false;
  capture::PrivacyPause* privacy_ = nullptr;
  // Why the last pass held for privacy; empty when it did not.
  std::string privacy_hold_;
  // The reference is being renewed after a pause for privacy.
  bool renewing_after_pause_ = false;
  std::deque<std::unique_ptr<SaveInFlight>> saves_;
  // Receives the writer's end on the UI thread.
  QObject save_events_;
  SingleShot single_shot_{context_.form, context_.dialogs, [this] { save_single_shot(); }};
};

}  // namespace qmrk
