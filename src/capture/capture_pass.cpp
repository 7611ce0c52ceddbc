#include "capture/capture_pass.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "capture/capture_settings_check.h"
#include "core/log.h"
#include "core/paths.h"

namespace qmrk {

CapturePass::CapturePass(const CaptureContext& context, CaptureView& view, WindowPlace& window,
                         std::function<double()> display_scale)
    : context_(context),
      view_(view),
      window_(window),
      display_scale_(std::move(display_scale)),
      engine_(context.clock.seconds()) {}

platform::ScreenGrabber& CapturePass::grabber() {
  if (grabber_) return *grabber_;
  // On a Wayland desktop the first grab of a run asks the desktop for the screen, and the
  // desktop may ask the user; a new screen cast sends its first picture only once something
  // is drawn, so the window keeps painting meanwhile.
  platform::ScreenAccess access;
  if (access_hooks_.stored_token) access.restore_token = access_hooks_.stored_token();
  access.while_waiting = access_hooks_.while_waiting;
  grabber_ = platform::make_screen_grabber(access);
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
  }
}

void CapturePass::perform_capture() {
  const std::string geometry = window_.window_geometry_text();
  capture::CaptureResult result;
  {
    const std::shared_ptr<void> auxiliary = view_.open_auxiliary_window();
    const FormState& form = context_.form;
    capture::CaptureRequest request;
    request.monitor_area = form.monitor_area_var.get();
    request.screenshot_area = form.screenshot_area_var.get();
    request.sensitivity = form.sensitivity();
    request.save_folder = path_from_utf8(form.save_path_var.get());
    request.scale = display_scale_();
    platform::ScreenGrabber* screen = nullptr;
    try {
      screen = &grabber();
    } catch (const std::exception& error) {
      print_line(std::string("Error during capture: ") + error.what());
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
}

double CapturePass::seconds_since_last_capture() const {
  return context_.clock.seconds() - engine_.last_capture_time();
}

void CapturePass::take_single_shot() {
  if (!validate_capture_settings(context_.form, context_.dialogs)) return;
  try {
    const std::shared_ptr<void> auxiliary = view_.open_auxiliary_window();
    with_screen_access([&] {
      return engine_.take_single_shot(context_.form.screenshot_area_var.get(),
                                      path_from_utf8(context_.form.save_path_var.get()),
                                      display_scale_(), grabber(), context_.clock);
    });
    view_.set_capture_count(engine_.capture_count());
  } catch (const std::exception& error) {
    print_line(std::string("Error taking single shot: ") + error.what());
    context_.dialogs.error("Error", std::string("Failed to take screenshot: ") + error.what());
  }
}

void CapturePass::reset_capture_count() {
  engine_.set_capture_count(0);
  view_.set_capture_count(0);
}

}  // namespace qmrk
