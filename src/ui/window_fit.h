#pragma once

#include <QObject>
#include <QSize>
#include <vector>

class QScrollArea;
class QWidget;

namespace qmrk::ui {

// The most a top-level window may measure inside its frame on the screen it is on.
QSize largest_window_size(const QWidget& window);

// Keeps a window around its scrolling content after a change of the fonts: the window gets
// back the size the user gave it and grows from there with its content, as far as the screen
// allows. A size the content did not ask for is the user's (or the window manager's) choice:
// the content then scrolls in it until the fonts change again.
class WindowFit : public QObject {
  Q_OBJECT
 public:
  // `content` is the widget `scroll_area` shows; both lie inside `window`.
  WindowFit(QWidget& window, QScrollArea& scroll_area, QWidget& content);

  // After new fonts: the window follows its content, and has its new size on return.
  void grow_to_fit_content();
  // The window was shown by the program (not by the window manager giving it back): the
  // fonts of a stored scale may need more room than the stored size gives.
  void window_shown();
  // The window has a new size.
  void window_resized(const QSize& size);

 private:
  // One step of growing towards the content's size; true when the window changed.
  bool fit_to_content();
  // No scroll bar while the window holds the content whole; as needed otherwise.
  void show_scroll_bars_only_when_needed();

  QWidget& window_;
  QScrollArea& scroll_area_;
  QWidget& content_;
  // The size the user gave the window, and the sizes asked for since to hold its content.
  QSize chosen_size_;
  std::vector<QSize> asked_sizes_;
  // Whether the window still follows its content's size after a change of the fonts.
  bool following_fonts_ = false;
  bool fitting_ = false;
};

}  // namespace qmrk::ui
