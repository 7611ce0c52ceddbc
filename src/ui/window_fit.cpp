#include "ui/window_fit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

namespace qmrk::ui {

namespace {
// More than the levels of layouts inside one another, so new fonts reach them all.
constexpr int kLayoutTurns = 10;
// How many of the sizes the window asked for are still recognised when they arrive.
constexpr std::size_t kAskedSizesKept = 32;
}  // namespace

QSize largest_window_size(const QWidget& window) {
  const QScreen* shown_on =
      window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (shown_on == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // The frame the window manager adds is known once it has framed the window; before, a
  // title bar's worth is kept free.
  const QSize measured_frame = window.frameGeometry().size() - window.size();
  const QSize frame = measured_frame.isEmpty() ? QSize(0, 40) : measured_frame;
  return shown_on->availableGeometry().size() - frame;
}

WindowFit::WindowFit(QWidget& window, QScrollArea& scroll_area, QWidget& content)
    : QObject(&window), window_(window), scroll_area_(scroll_area), content_(content) {
  // Larger fonts show as a content larger than the window: the window grows to hold it.
  for (QScrollBar* bar : {scroll_area.horizontalScrollBar(), scroll_area.verticalScrollBar()}) {
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
      show_scroll_bars_only_when_needed();
      fit_to_content();
    });
  }
}

void WindowFit::grow_to_fit_content() {
  following_fonts_ = true;
  // New fonts reach the layouts one level of nesting at a time, through posted layout
  // requests; they are taken here, so the window has its new size when the change returns.
  for (int turn = 0; turn < kLayoutTurns; ++turn) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    fit_to_content();
  }
}

void WindowFit::window_shown() {
  following_fonts_ = true;
  fit_to_content();
}

void WindowFit::window_resized(const QSize& size) {
  show_scroll_bars_only_when_needed();
  if (std::find(asked_sizes_.begin(), asked_sizes_.end(), size) == asked_sizes_.end()) {
    chosen_size_ = size;
    following_fonts_ = false;
    asked_sizes_.clear();
  }
}

void WindowFit::show_scroll_bars_only_when_needed() {
  // A content that fits the window exactly would otherwise keep the scroll bars it was given
  // while it was larger: each takes room from the other way, where the other is then needed.
  const QSize room = scroll_area_.maximumViewportSize();
  const QSize least = content_.minimumSizeHint();
  const bool holds = least.width() <= room.width() && least.height() <= room.height();
  const Qt::ScrollBarPolicy policy = holds ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  if (scroll_area_.horizontalScrollBarPolicy() != policy) {
    scroll_area_.setHorizontalScrollBarPolicy(policy);
  }
  if (scroll_area_.verticalScrollBarPolicy() != policy) {
    scroll_area_.setVerticalScrollBarPolicy(policy);
  }
}

bool WindowFit::fit_to_content() {
  if (!following_fonts_ || fitting_) return false;
  const QScopedValueRollback<bool> fitting(fitting_, true);
  if (!chosen_size_.isValid()) chosen_size_ = window_.size();
  // The window around a content that needs no scrolling, at the content's smallest size.
  QSize needed = window_.size() - scroll_area_.maximumViewportSize() + content_.minimumSizeHint();
  // Where the screen is too small one way, the content scrolls that way, and its scroll bar
  // takes room the other way: without it, a window that could be wider would scroll sideways.
  const QSize largest = largest_window_size(window_);
  if (needed.height() > largest.height()) {
    needed.rwidth() += scroll_area_.verticalScrollBar()->sizeHint().width();
  }
  if (needed.width() > largest.width()) {
    needed.rheight() += scroll_area_.horizontalScrollBar()->sizeHint().height();
  }
  // The size the user gave, larger only as far as the content needs and the screen allows.
  const QSize wanted =
      chosen_size_.expandedTo(needed.boundedTo(largest)).expandedTo(window_.minimumSize());
  if (wanted == window_.size()) return false;
  // The window manager confirms sizes in its own time, an earlier one after a later one.
  if (asked_sizes_.size() >= kAskedSizesKept) asked_sizes_.erase(asked_sizes_.begin());
  asked_sizes_.push_back(wanted);
  window_.resize(wanted);
  // Grown past the screen's edge, the window moves back onto it.
  const QScreen* shown_on = window_.screen();
  if (shown_on == nullptr) return true;
  const QRect available = shown_on->availableGeometry();
  const QSize frame = window_.frameGeometry().size() - window_.size() + wanted;
  const QPoint corner = window_.frameGeometry().topLeft();
  const QPoint inside(
      std::max(available.left(), std::min(corner.x(), available.right() + 1 - frame.width())),
      std::max(available.top(), std::min(corner.y(), available.bottom() + 1 - frame.height())));
  if (inside != corner) window_.move(inside);
  return true;
}

}  // namespace qmrk::ui
