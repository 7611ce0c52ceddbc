#include "ui/window_hiding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <chrono>

#include "core/log.h"
#include "platform/window_presence.h"

namespace qmrk::ui {

namespace {

// The longest wait for the window system to take the window away; a window manager that does
// not answer in time does not hold the capture up for longer.
constexpr qint64 kGoneTimeoutMs = 1000;
// What lay below a window repaints itself once it is uncovered: other programs, a
// compositor fading the window out.
constexpr qint64 kSettleMs = 150;

void handle_events_for(qint64 milliseconds, const std::function<bool()>& done) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < milliseconds) {
    // The user's clicks wait: the window they would reach is not on the screen.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  }
}

}  // namespace

std::shared_ptr<void> hide_for_grab(QWidget& window, const QRect& area,
                                    std::function<void()> bring_back,
                                    std::function<bool()> may_return) {
  if (!window.isVisible() || window.isMinimized()) return nullptr;
  if (!window.frameGeometry().intersects(area)) return nullptr;
  const auto native = static_cast<std::uintptr_t>(window.winId());
  const bool was_active = window.isActiveWindow();
  QPointer<QWidget> guard(&window);
  window.hide();
  handle_events_for(kGoneTimeoutMs,
                    [native, &guard] { return !guard || !platform::window_on_screen(native); });
  if (guard && platform::window_on_screen(native)) {
    print_line("The window is still on the screen: capturing anyway");
  }
  handle_events_for(kSettleMs, [] { return false; });
  return std::shared_ptr<void>(nullptr, [guard, was_active, bring_back = std::move(bring_back),
                                         may_return = std::move(may_return)](void*) {
    if (!guard || !may_return()) return;
    // Back without taking the focus from where the user has put it meanwhile.
    guard->setAttribute(Qt::WA_ShowWithoutActivating, !was_active);
    guard->show();
    guard->setAttribute(Qt::WA_ShowWithoutActivating, false);
    bring_back();
    if (was_active) {
      guard->raise();
      guard->activateWindow();
    }
  });
}

}  // namespace qmrk::ui
