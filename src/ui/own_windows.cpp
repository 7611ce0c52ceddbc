#include "ui/own_windows.h"

#include <QDialog>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "areas/desktop_screens.h"
#include "core/log.h"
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

// Placed by the program beside another window (a menu, a drop-down list, a tooltip), not by
// the window manager, which neither frames nor animates it.
bool is_popup(const QWidget& window) {
  const Qt::WindowType type = window.windowType();
  return type == Qt::Popup || type == Qt::ToolTip ||
         window.testAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu) ||
         (window.windowFlags() & (Qt::X11BypassWindowManagerHint | Qt::BypassWindowManagerHint)) !=
             0;
}

// The program's windows that Qt shows, each with its frame in physical desktop pixels. The
// windows of the window system, few, rather than QApplication::topLevelWidgets(), which walks
// every widget of the program: a watch asks ten times a second. A widget shown as a window has
// one, with its native handle.
template <typename Visit>
void for_each_shown(const QWidget& main_window, Visit&& visit) {
  std::vector<ScreenPlace> places;
  for (QWindow* native : QGuiApplication::topLevelWindows()) {
    if (native->handle() == nullptr || !native->isVisible()) continue;
    QWidget* window = QWidget::find(native->winId());
    if (window == nullptr || !window->isWindow() || !window->isVisible() || window->isMinimized() ||
        window->windowOpacity() <= 0.0 || !is_programs(*window, main_window)) {
      continue;
    }
    if (places.empty()) places = screen_places();
    const QRect frame = window->frameGeometry();
    const QPoint top_left = desktop_position(places, frame.topLeft());
    const QPoint bottom_right =
        desktop_position(places, QPointF(frame.x() + frame.width(), frame.y() + frame.height()));
    if (bottom_right.x() > top_left.x() && bottom_right.y() > top_left.y()) {
      visit(*window,
            platform::ScreenRect{top_left.x(), top_left.y(), bottom_right.x(), bottom_right.y()});
    }
  }
}

// The grabber's coordinates of a rectangle of physical desktop pixels: the window system's.
platform::ScreenRect in_window_system(const platform::ScreenRect& rect) {
  const std::vector<ScreenPlace> places = screen_places();
  if (places.empty()) return rect;
  const int x = places.front().native.x1;
  const int y = places.front().native.y1;
  return {rect.x1 + x, rect.y1 + y, rect.x2 + x, rect.y2 + y};
}

bool contains(const platform::ScreenRect& outer, const platform::ScreenRect& inner) {
  return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && inner.x2 <= outer.x2 &&
         inner.y2 <= outer.y2;
}

platform::ScreenRect moved_by(const platform::ScreenRect& rect, int x, int y) {
  return {rect.x1 + x, rect.y1 + y, rect.x2 + x, rect.y2 + y};
}

}  // namespace

OwnWindows::OwnWindows(const QWidget& main_window) : main_window_(main_window) {}

OwnWindows::~OwnWindows() = default;

OwnWindowPlaces OwnWindows::places() {
  // A Wayland client is never told where its windows stand.
  static const bool wayland = QGuiApplication::platformName().startsWith("wayland");
  if (wayland) return placed_by_compositor();
  OwnWindowPlaces places;
  std::map<std::uintptr_t, Seen> now;
  const auto clock_now = std::chrono::steady_clock::now();
  // Whether the window manager is still on its way with a window that came or went; asked of
  // the window system only then.
  const auto still_changing = [&](Seen& seen, std::uintptr_t handle) {
    if (!seen.managed || seen.settled) return false;
    if (clock_now - seen.changing_since > kMaxChanging) {
      seen.settled = true;
      return false;
    }
    // Done once the frame stands where Qt has it, or is off the screen for a window Qt no
    // longer shows: a frame anywhere else is the window manager's animation. A frame window
    // larger than the frame Qt knows (invisible borders to resize by, as mutter draws them)
    // is done once it holds still around it.
    const std::optional<platform::ScreenRect> frame = platform::window_frame_on_screen(handle);
    if (seen.gone) {
      seen.settled = !frame;
    } else {
      const platform::ScreenRect expected = in_window_system(seen.rect);
      seen.settled =
          frame && (*frame == expected || (contains(*frame, expected) && seen.last_frame == frame));
    }
    seen.last_frame = frame;
    return !seen.settled;
  };
  for_each_shown(main_window_, [&](const QWidget& window, const platform::ScreenRect& rect) {
    const auto handle = static_cast<std::uintptr_t>(window.winId());
    const auto before = last_.find(handle);
    Seen seen;
    if (before != last_.end() && !before->second.gone) {
      seen = before->second;  // it stood there already, moved or not
    } else if (asked_before_) {
      seen.changing_since = clock_now;  // it has just come
    } else {
      seen.settled = true;  // it stood there before the first pass
    }
    seen.rect = rect;
    seen.managed = !is_popup(window);
    if (still_changing(seen, handle)) places.changing = true;
    now[handle] = seen;
  });
  // A window that has just gone still shows while the window manager takes it down: left out
  // where it stood until it is off the screen.
  for (const auto& [handle, before] : last_) {
    if (now.contains(handle)) continue;
    Seen going = before;
    if (!before.gone) {
      going.gone = true;
      going.settled = false;
      going.changing_since = clock_now;
    }
    if (still_changing(going, handle)) places.changing = true;
    const bool on_screen =
        going.managed && !going.settled ? true : platform::window_on_screen(handle);
    if (on_screen) now.emplace(handle, going);
  }
  for (const auto& [handle, seen] : now) places.rects.push_back(seen.rect);
  last_ = std::move(now);
  asked_before_ = true;
  return places;
}

OwnWindowPlaces OwnWindows::placed_by_compositor() {
  OwnWindowPlaces places;
  if (!compositor_asked_) {
    compositor_ = platform::compositor_windows();
    compositor_asked_ = true;
    if (!compositor_) {
      print_line(
          "Own windows cannot be left out: this desktop does not tell where the program's "
          "windows stand");
    }
  }
  if (!compositor_) {
    places.unknown = true;
    return places;
  }
  std::vector<platform::PlacedWindow> shown;
  try {
    shown = compositor_->shown_windows();
    compositor_trouble_told_ = false;
  } catch (const std::exception& error) {
    if (!compositor_trouble_told_) {
      log_error(std::string("Own windows cannot be left out: ") + error.what());
      compositor_trouble_told_ = true;
    }
    places.unknown = true;
    return places;
  }
  // The compositor's layout has the desktop's logical pixels, as Qt's screens do; the
  // desktop's origin is the primary screen's corner.
  const std::vector<ScreenPlace> screens = screen_places();
  const int origin_x = screens.empty() ? 0 : screens.front().native.x1;
  const int origin_y = screens.empty() ? 0 : screens.front().native.y1;
  // The compositor's windows, each taken once, by the title of the program's window it is.
  std::vector<bool> taken(shown.size(), false);
  std::map<const QWidget*, std::size_t> placed;
  std::vector<const QWidget*> popups;
  for_each_shown(main_window_, [&](const QWidget& window, const platform::ScreenRect&) {
    if (is_popup(window)) {
      popups.push_back(&window);
      return;
    }
    const std::string title = window.windowTitle().toStdString();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (!taken[i] && shown[i].title == title) {
        taken[i] = true;
        placed[&window] = i;
        places.rects.push_back(moved_by(shown[i].frame, -origin_x, -origin_y));
        return;
      }
    }
  });
  // A menu, a drop-down list or a tooltip stands where the program put it beside its window,
  // which the compositor placed: the same distance from the window's corner.
  for (const QWidget* popup : popups) {
    const QWidget* parent =
        popup->parentWidget() != nullptr ? popup->parentWidget()->window() : nullptr;
    const auto owner = placed.find(parent);
    if (owner == placed.end()) continue;
    const platform::PlacedWindow& window = shown[owner->second];
    const QPoint offset = popup->frameGeometry().topLeft() - parent->geometry().topLeft();
    const int x = window.content_x + offset.x() - origin_x;
    const int y = window.content_y + offset.y() - origin_y;
    const QSize size = popup->frameGeometry().size();
    places.rects.push_back({x, y, x + size.width(), y + size.height()});
  }
  return places;
}

}  // namespace qmrk::ui
