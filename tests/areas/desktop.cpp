#include "desktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdint>
#include <cstdlib>

#include "platform/compositing.h"
#include "support/event_counter.h"
#include "support/event_wait.h"

namespace qmrk::testing {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return wait_until(done, static_cast<int>(timeout.count()));
}

std::string run_program(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(static_cast<int>(kEventPatience.count())) ||
      process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                  << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return process.readAllStandardOutput().toStdString();
}

void xdotool(const QStringList& arguments) { run_program(QStringLiteral("xdotool"), arguments); }

void move_pointer(QPoint to) {
  xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

namespace {

int xwininfo_field(const std::string& output, const char* field) {
  const QRegularExpression pattern(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(field)));
  const QRegularExpressionMatch match = pattern.match(QString::fromStdString(output));
  if (!match.hasMatch()) {
    ADD_FAILURE() << "xwininfo printed no " << field << ":\n" << output;
    return -1;
  }
  return match.captured(1).toInt();
}

QString window_id(const QWidget& window) { return QString::number(window.winId()); }

QDir shot_dir() {
  const QString wanted = qEnvironmentVariable("QMRK_SHOT_DIR");
  if (!wanted.isEmpty()) {
    QDir().mkpath(wanted);
    return QDir(wanted);
  }
  static QTemporaryDir temporary;
  return QDir(temporary.path());
}

}  // namespace

QSize x_screen_size() {
  const std::string info = run_program(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
  return {xwininfo_field(info, "Width"), xwininfo_field(info, "Height")};
}

namespace {

std::string xwininfo(const QWidget& window) {
  return run_program(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window_id(window)});
}

XWindowPlace place_in(const std::string& info) {
  return {xwininfo_field(info, "Absolute upper-left X"),
          xwininfo_field(info, "Absolute upper-left Y"), xwininfo_field(info, "Width"),
          xwininfo_field(info, "Height")};
}

bool viewable_in(const std::string& info) {
  return info.find("Map State: IsViewable") != std::string::npos;
}

}  // namespace

XWindowPlace x_window_place(const QWidget& window) { return place_in(xwininfo(window)); }

bool x_window_viewable(const QWidget& window) { return viewable_in(xwininfo(window)); }

namespace {

// Where Qt has the window, in the screen's pixels (Qt's own scale factor, if any, undone).
XWindowPlace qt_place(const QWidget& window) {
  const QRect qt = window.geometry();
  const double ratio = window.devicePixelRatioF();
  return {qRound(qt.x() * ratio), qRound(qt.y() * ratio), qRound(qt.width() * ratio),
          qRound(qt.height() * ratio)};
}

// Within a pixel: a scale factor rounds Qt's coordinates to its own grid.
bool near(const XWindowPlace& a, const XWindowPlace& b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
         std::abs(a.height - b.height) <= 1;
}

}  // namespace

bool wait_until_placed(const QWidget& window) {
  XWindowPlace seen;
  const bool placed = spin_until([&] {
    if (!window.isVisible()) return false;
    // The window manager shows the frame only once it has placed it: before then the window
    // can stand for a moment where it was asked to, and be moved away. (Qt's own idea of the
    // frame can lag behind for good: the frame is asked of the X server.)
    const std::string info = xwininfo(window);
    seen = place_in(info);
    // Qt keeps the place twice: the widget's geometry changes when the program asks for a
    // move, the window's own place (what mapToGlobal uses, so where clicks are aimed) only
    // when Qt has heard of the move from the X server. Both must have it.
    return viewable_in(info) && near(seen, qt_place(window)) &&
           window.mapToGlobal(QPoint(0, 0)) == window.geometry().topLeft() &&
           x_property(window, "_NET_FRAME_EXTENTS").find(" = ") != std::string::npos;
  });
  if (!placed) {
    const XWindowPlace qt = qt_place(window);
    ADD_FAILURE() << "the window never stood where Qt has it: Qt " << qt.width << "x" << qt.height
                  << "+" << qt.x << "+" << qt.y << ", X server " << seen.width << "x" << seen.height
                  << "+" << seen.x << "+" << seen.y;
  }
  return placed;
}

namespace {

// Carries out the layouts that changed texts and sizes have asked for. Each level of widgets
// asks its parent's layout with a posted event as it is laid out itself, so a change deep in
// the window reaches the top one round of posted events after another: rounds go on until one
// finds none left. Until then a control's geometry is where it stood before.
void carry_out_pending_layouts() {
  const EventCounter requests(QCoreApplication::instance(), [](const QEvent& event) {
    return event.type() == QEvent::LayoutRequest;
  });
  int handled = -1;
  while (handled != requests.count()) {
    handled = requests.count();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
}

}  // namespace

bool wait_until_laid_out(const QWidget& control) {
  const bool laid_out = spin_until([&] {
    carry_out_pending_layouts();
    const QWidget& window = *control.window();
    const QLayout* layout = window.layout();
    // A layout laid out for the window's size reaches its bottom right corner (a menu bar
    // takes the top).
    return control.isVisible() &&
           (layout == nullptr || layout->geometry().bottomRight() == window.rect().bottomRight()) &&
           window.rect().contains(QRect(control.mapTo(&window, QPoint(0, 0)), control.size()));
  });
  if (!laid_out) {
    ADD_FAILURE() << "the control " << control.objectName().toStdString()
                  << " never stood laid out inside its window";
  }
  return laid_out;
}

void click_control(const QWidget& control) {
  wait_until_laid_out(control);
  const QPoint centre = control.mapToGlobal(control.rect().center());
  xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
           QStringLiteral("click"), QStringLiteral("1")});
}

bool wait_until_earlier_input_handled(QWidget& window) {
  EventCounter entered(&window, [](const QEvent& event) { return event.type() == QEvent::Enter; });
  const XWindowPlace place = qt_place(window);
  const QPoint centre(place.x + place.width / 2, place.y + place.height / 2);
  const QSize screen = x_screen_size();
  // Off the window: the far corner of the screen from it.
  move_pointer({centre.x() < screen.width() / 2 ? screen.width() - 1 : 0,
                centre.y() < screen.height() / 2 ? screen.height() - 1 : 0});
  move_pointer(centre);
  const bool seen = spin_until([&] { return entered.count() > 0; });
  if (!seen) ADD_FAILURE() << "the pointer never came into the window";
  return seen;
}

std::string x_property(const QWidget& window, const char* property) {
  return run_program(QStringLiteral("xprop"),
                     {QStringLiteral("-id"), window_id(window), QLatin1String(property)});
}

double x_window_opacity(const QWidget& window) {
  const QRegularExpression pattern(QStringLiteral("= (\\d+)"));
  const QRegularExpressionMatch match =
      pattern.match(QString::fromStdString(x_property(window, "_NET_WM_WINDOW_OPACITY")));
  if (!match.hasMatch()) return -1;
  return match.captured(1).toDouble() / double{UINT32_MAX};
}

QImage grab_screen(const std::string& name) {
  const QString path = shot_dir().filePath(QString::fromStdString(name) + ".png");
  run_program(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
  QImage shot(path);
  EXPECT_FALSE(shot.isNull()) << "no screenshot in " << path.toStdString();
  return shot;
}

bool is_yellow(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) < 80; }

bool is_white(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200; }

int count_pixels(const QImage& image, const QRect& region, bool (*test)(QRgb)) {
  int count = 0;
  const QRect inside = region & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (test(image.pixel(x, y))) ++count;
    }
  }
  return count;
}

void set_root_colour(int grey) {
  run_program(QStringLiteral("xsetroot"),
              {QStringLiteral("-solid"), QStringLiteral("#%1%1%1").arg(grey, 2, 16, QChar('0'))});
}

bool is_grey_near(QRgb pixel, int grey) {
  return std::abs(qRed(pixel) - grey) <= 2 && std::abs(qGreen(pixel) - grey) <= 2 &&
         std::abs(qBlue(pixel) - grey) <= 2;
}

RunningCompositor::RunningCompositor() {
  process_.start(QStringLiteral("xcompmgr"), QStringList{});
  if (!process_.waitForStarted()) return;
  started_ = spin_until([] { return platform::windows_are_composited(); });
}

RunningCompositor::~RunningCompositor() {
  process_.terminate();
  process_.waitForFinished();
  // Later tests expect a display without a compositor.
  EXPECT_TRUE(spin_until([] { return !platform::windows_are_composited(); }))
      << "the compositing selection outlived xcompmgr";
}

void show_and_wait(QWidget& window) {
  window.resize(400, 300);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(spin_until([&] { return window.isActiveWindow(); }))
      << "the stand-in main window never appeared with the focus";
}

}  // namespace qmrk::testing
