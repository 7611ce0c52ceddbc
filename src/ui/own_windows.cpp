#include "ui/own_windows.h"

#include <QDialog>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "areas/desktop_screens.h"
#include "platform/window_presence.h"

namespace qmrk::ui {

namespace {

bool owned_by(const QWidget& window, const QWidget& owner) {
  for (const QWidget* widget = &window; widget != nullptr; widget = widget->parentWidget()) {
    if (widget == &owner) return true;
  }
  return false;
}

bool is_programs(const QWidget& window, const QWidget& main_window) {
  // A message box whose owner had gone has no parent; the tray's own balloon has none either.
  return owned_by(window, main_window) || qobject_cast<const QDialog*>(&window) != nullptr ||
         window.inherits("QBalloonTip");
}

}  // namespace

std::vector<platform::ScreenRect> OwnWindows::rects() {
  // A Wayland client is never told where its windows stand: none is left out rather than a
  // wrong part of the screen.
  static const bool wayland = QGuiApplication::platformName().startsWith("wayland");
  if (wayland) return {};
  std::map<std::uintptr_t, platform::ScreenRect> now;
  std::vector<ScreenPlace> places;
  // The windows of the window system, few, rather than QApplication::topLevelWidgets(), which
  // walks every widget of the program: a watch asks ten times a second. A widget shown as a
  // window has one, with its native handle.
  for (QWindow* native : QGuiApplication::topLevelWindows()) {
    if (native->handle() == nullptr || !native->isVisible()) continue;
    QWidget* window = QWidget::find(native->winId());
    if (window == nullptr || !window->isWindow() || !window->isVisible() || window->isMinimized() ||
        window->windowOpacity() <= 0.0 || !is_programs(*window, main_window_)) {
      continue;
    }
    if (places.empty()) places = screen_places();
    const QRect frame = window->frameGeometry();
    const QPoint top_left = desktop_position(places, frame.topLeft());
    const QPoint bottom_right =
        desktop_position(places, QPointF(frame.x() + frame.width(), frame.y() + frame.height()));
    if (bottom_right.x() > top_left.x() && bottom_right.y() > top_left.y()) {
      now[static_cast<std::uintptr_t>(window->winId())] = {top_left.x(), top_left.y(),
                                                           bottom_right.x(), bottom_right.y()};
    }
  }
  // Asked of the window system only for a window that has just gone, until it is gone there.
  for (const auto& [window, rect] : last_) {
    if (!now.contains(window) && platform::window_on_screen(window)) now.emplace(window, rect);
  }
  last_ = std::move(now);
  std::vector<platform::ScreenRect> rects;
  rects.reserve(last_.size());
  for (const auto& [window, rect] : last_) rects.push_back(rect);
  return rects;
}

}  // namespace qmrk::ui
