// Choosing the two areas on the screen and showing them.
#include <QPushButton>
#include <QTimer>

#include "app/quellmark.h"
#include "areas/area_display_overlay.h"
#include "areas/selection_overlay.h"
#include "ui/main_window.h"

namespace qmrk {

void Quellmark::set_screenshot_area() { begin_area_selection("screenshot"); }

void Quellmark::set_monitor_area() { begin_area_selection("monitor"); }

void Quellmark::begin_area_selection(const std::string& area_type) {
  const std::string geometry = window_geometry_text();
  root_->showMinimized();
  timers_.start(std::chrono::milliseconds(1000),
                [this, area_type, geometry] { start_area_selection(area_type, geometry); });
}

void Quellmark::start_area_selection(const std::string& area_type,
                                     const std::string& restore_geometry) {
  if (!root_) return;
  new SelectionOverlay(
      root_, area_type, get_screen_scaling_factor(),
      [this, area_type](std::string area_text) {
        if (area_type == "screenshot") {
          form_.screenshot_area_var.set(std::move(area_text));
        } else {
          form_.monitor_area_var.set(std::move(area_text));
        }
      },
      [this, restore_geometry] { restore_main_window(restore_geometry); });
}

void Quellmark::restore_main_window(const std::optional<std::string>& geometry) {
  if (!root_) return;
  root_->showNormal();
  root_->raise();
  root_->activateWindow();
  if (geometry) restore_window_geometry(*geometry);
}

void Quellmark::copy_screenshot_area() {
  form_.monitor_area_var.set(form_.screenshot_area_var.get());
}

void Quellmark::show_areas() {
  if (!root_) return;
  root_->showMinimized();
  // Without a compositor the overlay shows a still picture of the screen: the window manager
  // is given a moment of real time to take the main window off the screen first.
  QTimer::singleShot(std::chrono::milliseconds(300), root_, [this] {
    if (!root_) return;
    new AreaDisplayOverlay(root_, get_screen_scaling_factor(), form_.screenshot_area_var.get(),
                           form_.monitor_area_var.get(),
                           [this] { restore_main_window(std::nullopt); });
  });
}

}  // namespace qmrk
