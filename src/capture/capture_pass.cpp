#include "capture/capture_pass.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "capture/capture_settings_check.h"
#include "core/error_report.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/desktop_session.h"

namespace qmrk {

CapturePass::CapturePass(const CaptureContext& context, CaptureView& view, WindowPlace& window,
                         std::function<ScreenLayout()> screen_layout)
    : context_(context),
      view_(view),
      window_(window),
      screen_layout_(std::move(screen_layout)),
      engine_(context.clock.seconds()) {}

platform::ScreenGrabber& CapturePass::grabber() {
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
  access.while_waiting = access_hooks_.while_waiting;
  const ScreenLayout layout = screen_layout_();
  for (const DesktopScreen& screen : layout.screens) {
    access.screens.push_back(to_grab_coordinates(screen.rect, layout));
  }
  access.screen_names = layout.screen_names;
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

template <typename Grab>
auto CapturePass::with_screen_access(Grab&& grab) {
  try {
    return grab();
  } catch (const platform::ScreenAccessLost& lost) {
    grabber_.reset();
    print_line(std::string("Screen access ended: ") + lost.what());
    throw;
  } catch (const platform::ScreenNotShared& elsewhere) {
    // The grant is of the wrong screen: forgotten, so that the next grab asks again.
    grabber_.reset();
    if (access_hooks_.keep_token) access_hooks_.keep_token("");
    print_line(std::string("Screen not shared: ") + elsewhere.what());
    throw;
  }
}

void CapturePass::perform_capture() { run_pass(false); }

void CapturePass::perform_saving_capture() { run_pass(true); }

void CapturePass::run_pass(bool save_always) {
  // A pass that keeps the window out of its picture lets events through while it waits, and
  // with them a timer or a hotkey that asks for another capture.
  if (busy_) {
    print_line("A capture is still under way: this pass is skipped");
    return;
  }
  if (view_.area_overlay_open()) {
    hold_for_overlay();
    return;
  }
  if (held_) {
    held_ = false;
    print_line("The area overlay is closed: the next picture is the new reference");
    engine_.renew_reference();
  }
  const BusyScope busy(busy_);
  const std::string geometry = window_.window_geometry_text();
  capture::CaptureResult result;
  {
    const FormState& form = context_.form;
    capture::CaptureRequest request;
    request.monitor_area = form.monitor_area_var.get();
    request.screenshot_area = form.screenshot_area_var.get();
    request.sensitivity = form.sensitivity();
    request.save_folder = path_from_utf8(form.save_path_var.get());
    request.layout = screen_layout_();
    request.ignore_areas = form.ignore_areas.get();
    request.own_windows = view_.own_windows();
    request.pixel_tolerance = form.pixel_tolerance.get();
    request.min_changed_percent = form.min_changed_percent.get();
    request.clear_screenshot_area = clear_screenshot_area();
    request.compare_colour = form.compare_colour.get();
    request.skip_single_colour = form.skip_single_colour.get();
    request.settle_seconds = form.settle_seconds.get();
    request.skip_repeats = form.skip_repeats.get();
    request.save_always = save_always;
    platform::ScreenGrabber* screen = nullptr;
    try {
      screen = &grabber();
    } catch (const std::exception& error) {
      log_error(std::string("Error during capture: ") + error.what());
      throw;
    }
    result = with_screen_access(
        [&] { return engine_.perform_capture(request, *screen, context_.clock); });
    if (result.saved) view_.set_capture_count(engine_.capture_count());
  }
  if (result.saved) {
    context_.timers.start(std::chrono::milliseconds(100),
                          [this, geometry] { window_.restore_window_geometry(geometry); });
  }
  PassReport report;
  if (result.counts) {
    report.changed_pixels = result.counts->changed_pixels;
    report.total_pixels = result.counts->total_pixels;
  }
  report.comparison_failed = result.comparison_failed;
  report.threshold_percent = result.threshold_percent;
  report.saved = result.saved;
  report.file = result.file;
  report.own_windows_left_out = result.own_windows_left_out;
  report.reference_renewed = result.reference_renewed;
  report.single_colour = result.single_colour;
  report.skipped = result.skipped;
  report.settling = result.settling;
  context_.report().pass_finished(report);
}

void CapturePass::hold_for_overlay() {
  if (!held_) print_line("An area overlay is open: the watch holds until it closes");
  held_ = true;
  PassReport report;
  report.held = true;
  context_.report().pass_finished(report);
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
  const BusyScope busy(busy_);
  std::filesystem::path file;
  file = with_screen_access([&] {
    return engine_.take_single_shot(
        context_.form.screenshot_area_var.get(), path_from_utf8(context_.form.save_path_var.get()),
        screen_layout_(), grabber(), context_.clock, clear_screenshot_area());
  });
  view_.set_capture_count(engine_.capture_count());
  context_.report().single_shot_saved(file);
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
