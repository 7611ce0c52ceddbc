#include "capture/capture_pass.h"

#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "capture/capture_files.h"
#include "capture/capture_settings_check.h"
#include "core/error_report.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/desktop_session.h"

namespace qmrk {

CapturePass::CapturePass(const CaptureContext& context, CaptureView& view, WindowPlace& window,
                         std::function<const ScreenLayout&()> screen_layout)
    : context_(context),
      view_(view),
      window_(window),
      screen_layout_(std::move(screen_layout)),
      engine_(context.clock.seconds()) {}

namespace {
// After a single shot taken while nothing runs, the screen access is kept this long for the
// shots that often follow (a key pressed page after page): a new one may have to wait for
// the desktop's first picture.
constexpr auto kSingleShotAccessKept = std::chrono::seconds(30);
}  // namespace

CapturePass::~CapturePass() {
  context_.timers.cancel(close_access_later_);
  while (!saves_.empty()) complete_save(Completion::window_gone);
}

platform::ScreenGrabber& CapturePass::grabber(Opener opener) {
  if (drop_grabber_) {
    grabber_.reset();
    drop_grabber_ = false;
  }
  if (grabber_) return *grabber_;
  // On a Wayland desktop the first grab of a run asks the desktop for the screen, and the
  // desktop may ask the user; a new screen cast sends its first picture only once something
  // is drawn, so the window keeps painting meanwhile.
  platform::ScreenAccess access;
  if (access_hooks_.stored_token) access.restore_token = access_hooks_.stored_token();
  access.while_waiting = [this] { while_opening_waits(); };
  const ScreenLayout& layout = screen_layout_();
  for (const DesktopScreen& screen : layout.screens) {
    access.screens.push_back(to_grab_coordinates(screen.rect, layout));
  }
  access.screen_names = layout.screen_names;
  // Until the first grab through it has its picture (the end of this pass or shot).
  opening_ = opener;
  told_no_picture_yet_ = false;
  // Where the desktop may ask the user, the status says what the program waits for.
  const bool asks = platform::wayland_session();
  if (asks) {
    print_line("Waiting for the desktop to share the screen");
    context_.report().screen_wait(true);
  }
  try {
    grabber_ = platform::make_screen_grabber(access);
  } catch (...) {
    if (asks) context_.report().screen_wait(false);
    throw;
  }
  if (asks) context_.report().screen_wait(false);
  const std::string token = grabber_->restore_token();
  if (!token.empty() && token != access.restore_token && access_hooks_.keep_token) {
    access_hooks_.keep_token(token);
  }
  return *grabber_;
}

void CapturePass::while_opening_waits() {
  if (access_hooks_.while_waiting) access_hooks_.while_waiting(opening_.has_value());
  if (!opening_) return;
  if (access_hooks_.closing && access_hooks_.closing()) {
    throw platform::ScreenWaitAbandoned("the window is closing");
  }
  if (*opening_ == Opener::run && !runs_active()) {
    throw platform::ScreenWaitAbandoned("no watch or intermittent run is active any more");
  }
}

void CapturePass::capture_ended(Opener opener) {
  busy_ = false;
  opening_.reset();
  if (opener == Opener::single_shot) {
    close_screen_access_later();
  } else {
    close_screen_access_when_idle();
  }
}

void CapturePass::close_screen_access_when_idle() {
  if (!grabber_ || busy_ || runs_active()) return;
  context_.timers.cancel(close_access_later_);
  close_access_later_ = 0;
  grabber_.reset();
  print_line("Screen access closed: no watch or intermittent run is active");
}

void CapturePass::close_screen_access_later() {
  if (!grabber_ || runs_active()) return;
  context_.timers.cancel(close_access_later_);
  close_access_later_ = context_.timers.start(kSingleShotAccessKept, [this] {
    close_access_later_ = 0;
    close_screen_access_when_idle();
  });
}

void CapturePass::run_ended() {
  // The wait of the run's pass ends as soon as it runs again; the status says so now.
  if (opening_ == Opener::run && !runs_active()) context_.report().screen_wait(false);
  close_screen_access_when_idle();
}

template <typename Grab>
auto CapturePass::with_screen_access(Grab&& grab) {
  try {
    return grab();
  } catch (const platform::ScreenAccessLost& lost) {
    grabber_.reset();
    print_line(std::string("Screen access ended: ") + lost.what());
    throw;
  } catch (const platform::ScreenWaitAbandoned&) {
    grabber_.reset();
    throw;
  } catch (const platform::ScreenNotShared& elsewhere) {
    // The grant is of the wrong screen: forgotten, so that the next grab asks again.
    grabber_.reset();
    if (access_hooks_.keep_token) access_hooks_.keep_token("");
    print_line(std::string("Screen not shared: ") + elsewhere.what());
    throw;
  }
}

void CapturePass::perform_capture(const SaveFailed& save_failed) { run_pass(false, save_failed); }

void CapturePass::perform_saving_capture(const SaveFailed& save_failed) {
  run_pass(true, save_failed);
}

void CapturePass::run_pass(bool save_always, const SaveFailed& save_failed) {
  // The files keep the order of their passes, and a pass does not compare with a reference
  // whose file may still fail.
  if (!saves_.empty()) return;
  // A pass that keeps the window out of its picture lets events through while it waits, and
  // with them a timer or a hotkey that asks for another capture.
  if (busy_) {
    print_line("A capture is still under way: this pass is skipped");
    return;
  }
  if (view_.area_overlay_open()) {
    hold(HoldReason::overlay);
    return;
  }
  OwnWindowPlaces own_windows = view_.own_windows();
  if (own_windows.changing) {
    hold(HoldReason::own_window);
    return;
  }
  if (held_) {
    print_line(*held_ == HoldReason::overlay
                   ? "The area overlay is closed: the next picture is the new reference"
                   : "The window manager is done with the window: the next picture is the new "
                     "reference");
    renewing_after_ = *held_;
    held_.reset();
    engine_.renew_reference();
  }
  own_windows_unknown_ = own_windows.unknown;
  const capture::CaptureRequest& request = current_request(save_always, std::move(own_windows));
  if (held_for_privacy(request)) return;
  const BusyScope busy(*this, Opener::run);
  const std::string geometry = window_.window_geometry_text();
  capture::CaptureResult result;
  try {
    platform::ScreenGrabber* screen = nullptr;
    try {
      screen = &grabber(Opener::run);
    } catch (const platform::ScreenWaitAbandoned&) {
      throw;
    } catch (const std::exception& error) {
      log_error(std::string("Error during capture: ") + error.what());
      throw;
    }
    result =
        with_screen_access([&] { return engine_.begin_capture(request, *screen, context_.clock); });
  } catch (const platform::ScreenWaitAbandoned& abandoned) {
    // The run that waited has ended: there is nothing to report, and nothing failed.
    print_line(std::string("Stopped waiting for the desktop's screen: ") + abandoned.what());
    return;
  } catch (const platform::ScreenPictureNotYet& not_yet) {
    // A still screen has nothing to capture: the run goes on, and the first picture that
    // comes starts its comparison. Said once a grabber.
    if (!told_no_picture_yet_) {
      told_no_picture_yet_ = true;
      print_line(std::string("No picture of the screen yet, the run waits for one: ") +
                 not_yet.what());
    }
    return;
  }
  if (result.saving) {
    auto save = std::make_unique<SaveInFlight>();
    save->result = result;
    save->geometry = geometry;
    save->failed = save_failed;
    queue_save(std::move(save));
  }
  report_pass(result, false);
}

void CapturePass::report_pass(const capture::CaptureResult& result, bool save_ended) {
  PassReport report;
  if (result.counts) {
    report.changed_pixels = result.counts->changed_pixels;
    report.total_pixels = result.counts->total_pixels;
  }
  report.comparison_failed = result.comparison_failed;
  report.threshold_percent = result.threshold_percent;
  report.saving = result.saving;
  report.save_ended = save_ended;
  report.saved = result.saved;
  report.file = result.file;
  report.own_windows_left_out = result.own_windows_left_out;
  report.reference_renewed = result.reference_renewed;
  report.hold_reason = renewing_after_;
  report.own_windows_unknown = own_windows_unknown_;
  if (!result.reference_renewed) renewing_after_pause_ = false;
  report.after_pause = result.reference_renewed && renewing_after_pause_;
  report.single_colour = result.single_colour;
  report.skipped = result.skipped;
  report.settling = result.settling;
  context_.report().pass_finished(report);
}

void CapturePass::queue_save(std::unique_ptr<SaveInFlight> save) {
  saves_.push_back(std::move(save));
  if (saves_.size() == 1) start_writer();
}

void CapturePass::start_writer() {
  SaveInFlight* in_flight = saves_.front().get();
  // The engine's first pending file is this one; it stays where it is until it is finished.
  const capture::PendingSave* pending = engine_.pending_save();
  const auto write = [in_flight, pending] {
    try {
      in_flight->file =
          capture::save_new_file(pending->folder, pending->stem, pending->png.pieces());
    } catch (...) {
      in_flight->failure = std::current_exception();
    }
  };
  const auto post_end = [this, in_flight] {
    QMetaObject::invokeMethod(
        &save_events_,
        [this, in_flight] {
          // A save already waited for (the closing) has been completed.
          if (!saves_.empty() && saves_.front().get() == in_flight) {
            complete_save(Completion::to_runner);
          }
        },
        Qt::QueuedConnection);
  };
  try {
    in_flight->writer = std::thread([write, post_end] {
      write();
      post_end();
    });
  } catch (const std::system_error&) {
    write();  // no thread to be had: the file is written here, and reported like the others
    post_end();
  }
}

void CapturePass::complete_save(Completion completion) {
  SaveInFlight& front = *saves_.front();
  if (front.writer.joinable()) {
    front.writer.join();
  } else if (!front.file && !front.failure) {
    // Its writer never started (the runs end while a file before it was written): written here.
    const capture::PendingSave& pending = *engine_.pending_save();
    try {
      front.file = capture::save_new_file(pending.folder, pending.stem, pending.png.pieces());
    } catch (...) {
      front.failure = std::current_exception();
    }
  }
  const std::unique_ptr<SaveInFlight> save = std::move(saves_.front());
  saves_.pop_front();
  const bool window_open = completion != Completion::window_gone;
  // Everything of this file is settled before anything is shown: a box lets events in, and
  // with them the end of the next file.
  std::optional<std::string> failure;
  if (save->failure) {
    engine_.abandon_save();
    try {
      std::rethrow_exception(save->failure);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  } else {
    engine_.finish_save(*save->file, context_.clock, save->result);
  }
  if (!saves_.empty() && completion == Completion::to_runner) start_writer();
  if (save->single_shot) {
    if (window_open) report_single_shots_saving();
    if (failure) {
      const std::runtime_error error(*failure);
      if (completion == Completion::to_runner) {
        single_shot_.report_failure(error);
      } else {
        log_error(std::string("Error taking single shot: ") + error.what());
      }
      return;
    }
    if (!window_open) return;
    view_.set_capture_count(engine_.capture_count());
    context_.report().single_shot_saved(*save->file);
    return;
  }
  if (failure) {
    const std::runtime_error error(*failure);
    save->result.saving = false;
    log_error(std::string("Error during capture: ") + error.what());
    if (window_open) report_pass(save->result, true);
    if (completion == Completion::to_runner && save->failed) save->failed(error);
    return;
  }
  if (!window_open) return;
  view_.set_capture_count(engine_.capture_count());
  if (completion == Completion::to_runner) {
    context_.timers.start(std::chrono::milliseconds(100), [this, geometry = save->geometry] {
      window_.restore_window_geometry(geometry);
    });
  }
  report_pass(save->result, true);
}

void CapturePass::report_single_shots_saving() {
  int waiting = 0;
  for (const auto& save : saves_) waiting += save->single_shot ? 1 : 0;
  context_.report().single_shots_saving(waiting);
}

void CapturePass::finish_saving() {
  while (!saves_.empty()) complete_save(Completion::runs_ending);
}

const capture::CaptureRequest& CapturePass::current_request(bool save_always,
                                                            OwnWindowPlaces own_windows) {
  const FormState& form = context_.form;
  // Views of the form's values: taken afresh, since an edit may move the texts.
  request_.monitor_area = form.monitor_area_var.get();
  request_.screenshot_area = form.screenshot_area_var.get();
  request_.ignore_areas = form.ignore_areas.get();
  request_.sensitivity = form.sensitivity();
  request_.pixel_tolerance = form.pixel_tolerance.get();
  request_.min_changed_percent = form.min_changed_percent.get();
  request_.compare_colour = form.compare_colour.get();
  request_.skip_single_colour = form.skip_single_colour.get();
  request_.settle_seconds = form.settle_seconds.get();
  request_.skip_repeats = form.skip_repeats.get();
  request_.save_always = save_always;
  const std::string& save_folder = form.save_path_var.get();
  if (save_folder != save_folder_text_ || request_.save_folder.empty()) {
    request_.save_folder = path_from_utf8(save_folder);
    save_folder_text_ = save_folder;
  }
  const ScreenLayout& layout = screen_layout_();
  if (request_.layout != layout) request_.layout = layout;
  request_.own_windows = std::move(own_windows.rects);
  const bool hides = form.hide_while_capturing.get();
  if (hides_while_capturing_ != hides) {
    request_.clear_screenshot_area = clear_screenshot_area();
    hides_while_capturing_ = hides;
  }
  return request_;
}

void CapturePass::hold(HoldReason reason) {
  if (held_ != reason) {
    print_line(reason == HoldReason::overlay
                   ? "An area overlay is open: the watch holds until it closes"
                   : "A window of QMRK is being minimised, restored, shown or hidden: the watch "
                     "holds until the window manager is done");
  }
  held_ = reason;
  PassReport report;
  report.held = true;
  report.hold_reason = reason;
  context_.report().pass_finished(report);
}

bool CapturePass::held_for_privacy(const capture::CaptureRequest& request) {
  if (privacy_ == nullptr) return false;
  // The areas are looked at only for the named windows; an area that does not parse fails
  // the pass as it always does.
  std::vector<platform::ScreenRect> areas;
  if (!context_.form.pause_for_windows.get().empty()) {
    try {
      for (const std::string_view text : {request.monitor_area, request.screenshot_area}) {
        areas.push_back(to_grab_coordinates(area_to_physical(parse_area(text), request.layout),
                                            request.layout));
      }
    } catch (const std::exception&) {
      areas.clear();
    }
  }
  const std::string& reason = privacy_->check_pass(areas);
  if (reason.empty()) {
    if (!privacy_hold_.empty()) {
      privacy_hold_.clear();
      print_line("The watch resumes: the next picture is the new reference");
      engine_.renew_reference();
      renewing_after_pause_ = true;
    }
    return false;
  }
  if (reason != privacy_hold_) print_line("The watch pauses: " + reason);
  privacy_hold_ = reason;
  PassReport report;
  report.paused_for = reason;
  context_.report().pass_finished(report);
  return true;
}

capture::ClearScreenshotArea CapturePass::clear_screenshot_area() const {
  if (!context_.form.hide_while_capturing.get()) return nullptr;
  return [this](const platform::ScreenRect& area) { return view_.keep_window_out_of(area); };
}

double CapturePass::seconds_since_last_capture() const {
  return context_.clock.seconds() - engine_.last_capture_time();
}

void CapturePass::take_single_shot() { single_shot_.take_single_shot(); }

void CapturePass::save_single_shot() {
  if (busy_) {
    print_line("A capture is still under way: this single shot is skipped");
    return;
  }
  const BusyScope busy(*this, Opener::single_shot);
  // Grabbed now; written after the files before it, so the files keep the order they were
  // taken in.
  try {
    with_screen_access([&] {
      engine_.begin_single_shot(context_.form.screenshot_area_var.get(),
                                path_from_utf8(context_.form.save_path_var.get()), screen_layout_(),
                                grabber(Opener::single_shot), context_.clock,
                                clear_screenshot_area());
    });
  } catch (const platform::ScreenWaitAbandoned& abandoned) {
    print_line(std::string("Single shot not taken: ") + abandoned.what());
    return;
  }
  auto save = std::make_unique<SaveInFlight>();
  save->single_shot = true;
  queue_save(std::move(save));
  report_single_shots_saving();
}

void CapturePass::forget_screen_access() {
  drop_grabber_ = true;
  if (access_hooks_.keep_token) access_hooks_.keep_token("");
  print_line("Screen access forgotten: the next capture asks the desktop which screen to share");
}

platform::RgbImage CapturePass::still_picture(const platform::ScreenRect& rect) {
  if (!grabber_ || busy_ || drop_grabber_) return {};
  try {
    return grabber_->grab(rect);
  } catch (const std::exception&) {
    return {};  // a screen the desktop does not share, or an access that just ended
  }
}

void CapturePass::reset_capture_count() {
  engine_.set_capture_count(0);
  view_.set_capture_count(0);
}

}  // namespace qmrk
