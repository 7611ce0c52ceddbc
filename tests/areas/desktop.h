#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>

#include "support/event_wait.h"

// Drives and inspects the real X display the tests run on: pointer and keys through
// xdotool, window facts through xwininfo and xprop, screenshots through ImageMagick.
namespace qmrk::testing {

// Runs the Qt event loop until done() holds or the timeout passes; returns done().
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = kEventPatience);

// Runs a program to its end and returns its standard output; a failure to run or a non-zero
// exit fails the current test and returns "".
std::string run_program(const QString& program, const QStringList& arguments);
void xdotool(const QStringList& arguments);
void move_pointer(QPoint to);

// Waits until the control's window has laid it out for the window's present size and for
// every change of text or size asked for so far. A window that was just shown or resized, or a
// control whose text changed, places its controls a moment later: a click aimed at a control
// before then lands where the control no longer is.
bool wait_until_laid_out(const QWidget& control);
// A left click in the middle of the control, through the X server, once it is laid out.
void click_control(const QWidget& control);

// Moves the pointer off the shown window and onto it again, and waits until the window has
// seen the pointer come in. The X server hands this process its input in order, so what was
// sent before (a release that must change nothing) has been handled by then too.
bool wait_until_earlier_input_handled(QWidget& window);

// The X screen's size in pixels.
QSize x_screen_size();
// Where the X server has a window and how large it is, in pixels of the screen.
struct XWindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const XWindowPlace&) const = default;
};
XWindowPlace x_window_place(const QWidget& window);
// Waits until the X server shows the window framed by the window manager and standing where
// Qt has it. Qt takes a move or resize as done when it asks for it; the window manager carries it
// out a moment later, and a click computed from Qt's geometry before then misses.
bool wait_until_placed(const QWidget& window);
// Whether the X server shows the window (mapped, and every parent mapped too).
bool x_window_viewable(const QWidget& window);
// The text xprop prints for one property of the window.
std::string x_property(const QWidget& window, const char* property);
// The window's _NET_WM_WINDOW_OPACITY as a fraction, or -1 when it has none.
double x_window_opacity(const QWidget& window);

// A screenshot of the whole X screen, also kept as name.png in QMRK_SHOT_DIR when that is
// set (for looking at), otherwise in a temporary folder.
QImage grab_screen(const std::string& name);
bool is_yellow(QRgb pixel);
bool is_white(QRgb pixel);
// How many pixels of the region satisfy the test.
int count_pixels(const QImage& image, const QRect& region, bool (*test)(QRgb));

// Paints the root window in one shade of grey (0 to 255), so that a screenshot shows a known
// colour wherever no window lies.
void set_root_colour(int grey);
// The shade the overlay tests paint it in.
inline constexpr int kRootGrey = 0x80;
// Whether the pixel is the grey of that shade, give or take two for rounding.
bool is_grey_near(QRgb pixel, int grey);

// A compositing manager (xcompmgr) on the test's display for the lifetime of the object;
// started() says whether it took the compositing selection. Stopped, the display has none.
class RunningCompositor {
 public:
  RunningCompositor();
  ~RunningCompositor();
  RunningCompositor(const RunningCompositor&) = delete;
  RunningCompositor& operator=(const RunningCompositor&) = delete;
  bool started() const { return started_; }

 private:
  QProcess process_;
  bool started_ = false;
};

// A stand-in for the main window: shown with the keyboard focus, as the program's is when the
// user starts an overlay from it.
void show_and_wait(QWidget& window);

}  // namespace qmrk::testing
