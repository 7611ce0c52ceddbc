// The capture pass, the watch with its countdown, the single shot and the intermittent run,
// as the application object wires them to its window.
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/quellmark.h"
#include "capture/capture_settings_check.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/screen_grab.h"
#include "ui/main_window.h"

namespace qmrk {

namespace {

// The hidden, fully transparent, topmost helper window that exists for the length of a
// grab. It is never shown, so it never becomes a native window and steals nothing.
class AuxiliaryWindow {
 public:
  AuxiliaryWindow() {
    window_.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window_.setWindowOpacity(0.0);
    window_.hide();
  }

 private:
  QWidget window_;
};

}  // namespace

platform::ScreenGrabber& Quellmark::grabber() {
  if (!grabber_) grabber_ = platform::make_screen_grabber();
  return *grabber_;
}

void Quellmark::show_capture_count() {
  const QString text = "Captures: " + QString::number(engine_.capture_count());
  root_->captures_label->setText(text);
  root_->captures_label->setAccessibleName(text);
}

void Quellmark::perform_capture() {
  const std::string geometry = window_geometry_text();
  capture::CaptureResult result;
  {
    AuxiliaryWindow auxiliary;
    capture::CaptureRequest request;
    request.monitor_area = form_.monitor_area_var.get();
    request.screenshot_area = form_.screenshot_area_var.get();
    request.sensitivity = form_.sensitivity();
    request.save_folder = path_from_utf8(form_.save_path_var.get());
    request.scale = get_screen_scaling_factor();
    platform::ScreenGrabber* screen = nullptr;
    try {
      screen = &grabber();
    } catch (const std::exception& error) {
      print_line(std::string("Error during capture: ") + error.what());
      throw;
    }
    result = engine_.perform_capture(request, *screen, clock_);
    if (result.saved) show_capture_count();
  }
  // The window manager may have moved or resized the window while the screen was grabbed.
  if (result.saved) {
    timers_.start(std::chrono::milliseconds(100), [this, geometry] {
      if (root_) restore_window_geometry(geometry);
    });
  }
}

double Quellmark::seconds_since_last_capture() const {
  return clock_.seconds() - engine_.last_capture_time();
}

void Quellmark::set_watch_buttons(WatchButtons state) {
  root_->start_button->setEnabled(state == WatchButtons::idle);
  root_->stop_button->setEnabled(state != WatchButtons::idle);
  root_->pause_button->setEnabled(state != WatchButtons::idle);
  const QString pause_text = state == WatchButtons::paused ? "Resume" : "Pause";
  root_->pause_button->setText(pause_text);
  root_->pause_button->setAccessibleName(pause_text);
}

void Quellmark::set_countdown_label(const std::string& text) {
  root_->countdown_label->setText(QString::fromStdString(text));
  root_->countdown_label->setAccessibleName(QString::fromStdString(text));
}

void Quellmark::set_intermittent_buttons(bool active) {
  root_->start_intermittent_button->setEnabled(!active);
  root_->stop_intermittent_button->setEnabled(active);
}

// exit, not quit: quit first sends every window a close event, and the main window's close
// runs on_closing, which saves the profile and the window state.
void Quellmark::quit_event_loop() { end_event_loop(); }

bool Quellmark::validate_capture_settings() {
  return qmrk::validate_capture_settings(form_, dialogs_);
}
void Quellmark::start_capture() { capture_->watch.start_capture(); }
void Quellmark::capture_loop() { capture_->watch.capture_loop(); }
void Quellmark::stop_capture() { capture_->watch.stop_capture(); }
void Quellmark::toggle_pause() { capture_->watch.toggle_pause(); }
void Quellmark::toggle_auto_stop() { capture_->countdown.toggle_auto_stop(); }
void Quellmark::countdown_timer() { capture_->countdown.countdown_timer(); }
void Quellmark::start_intermittent_capture() {
  capture_->intermittent.start_intermittent_capture();
}
void Quellmark::stop_intermittent_capture() { capture_->intermittent.stop_intermittent_capture(); }
void Quellmark::schedule_next_capture() { capture_->intermittent.schedule_next_capture(); }

void Quellmark::end_capture_runs() {
  if (!capture_) return;
  if (capture_->watch.capture_active()) capture_->watch.stop_capture();
  capture_->countdown.halt();
  if (capture_->intermittent.intermittent_active()) {
    capture_->intermittent.stop_intermittent_capture();
  }
}

void Quellmark::take_single_shot() {
  // A hotkey press reaches the event loop later than it happened: once the window has
  // closed the run is ending, and there is no counter left to show the shot on.
  if (!root_) return;
  single_shot_.take_single_shot();
}

void Quellmark::save_single_shot() {
  AuxiliaryWindow auxiliary;
  engine_.take_single_shot(form_.screenshot_area_var.get(),
                           path_from_utf8(form_.save_path_var.get()), get_screen_scaling_factor(),
                           grabber(), clock_);
  show_capture_count();
}

void Quellmark::reset_capture_count() {
  engine_.set_capture_count(0);
  show_capture_count();
}

}  // namespace qmrk
