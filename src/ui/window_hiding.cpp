#include "ui/window_hiding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "core/log.h"
#include "platform/window_presence.h"

namespace qmrk::ui {

namespace {

// The longest wait for the window manager's answer; one that does not answer does not hold
// the capture, or the window's return, up for longer.
constexpr qint64 kAnswerTimeoutMs = 2000;

// Handles events other than the user's input until done() holds or the time is up; returns
// done().
bool wait_for(const std::function<bool()>& done) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() >= kAnswerTimeoutMs) return done();
    // The user's clicks wait: the window they would reach is not on the screen.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  }
  return true;
}

// Where and how the window stood: its frame's top-left corner, the size of what it shows, its
// state (maximised, full screen).
struct Place {
  QPoint frame_position;
  QSize size;
  Qt::WindowStates states;
};

void put_back(QWidget& window, const Place& place, std::uintptr_t native, bool seen_on_screen) {
  if (place.states & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;  // the state places it
  // A window mapped anew is placed by the window manager as it sees fit, and Qt, which still
  // has the old place, would take a move there for no move at all: the frame is placed once
  // the window manager has the window on the screen, through the window itself.
  if (seen_on_screen) wait_for([native] { return platform::window_on_screen(native); });
  if (window.size() != place.size) window.resize(place.size);
  if (QWindow* handle = window.windowHandle()) handle->setFramePosition(place.frame_position);
}

}  // namespace

std::shared_ptr<void> hide_for_grab(QWidget& window, const QRect& area,
                                    std::function<void()> bring_back,
                                    std::function<bool()> may_return) {
  if (!window.isVisible() || window.isMinimized()) return nullptr;
  // The frame too: a title bar in the area is as much in the way as the window.
  if (!window.frameGeometry().intersects(area)) return nullptr;
  const auto native = static_cast<std::uintptr_t>(window.winId());
  const bool was_active = window.isActiveWindow();
  const Place place{window.frameGeometry().topLeft(), window.size(), window.windowState()};
  // Where the window system does not say whether a window is on the screen (a Wayland client),
  // there is no answer to wait for.
  const bool seen_on_screen = platform::window_on_screen(native);
  QPointer<QWidget> guard(&window);
  window.hide();
  // Gone once the window manager has taken the frame off the screen, not after some time.
  if (seen_on_screen &&
      !wait_for([native, &guard] { return !guard || !platform::window_on_screen(native); })) {
    print_line("The window is still on the screen: capturing anyway");
  }
  return std::shared_ptr<void>(
      nullptr, [guard, was_active, place, native, seen_on_screen,
                bring_back = std::move(bring_back), may_return = std::move(may_return)](void*) {
        if (!guard || !may_return()) return;
        // Back without taking the focus from where the user has put it meanwhile.
        guard->setAttribute(Qt::WA_ShowWithoutActivating, !was_active);
        guard->setWindowState(place.states);
        guard->show();
        guard->setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (guard) put_back(*guard, place, native, seen_on_screen);
        if (!guard) return;
        // A maximised or full-screen window is placed by its state: the size and place it had
        // in that state, applied again, made the window manager take it for a plain window of
        // that size (back at 0,0, its title bar above the screen).
        if (!(place.states & (Qt::WindowMaximized | Qt::WindowFullScreen))) bring_back();
        if (was_active) {
          guard->raise();
          guard->activateWindow();
        }
      });
}

}  // namespace qmrk::ui
