// The program on a desktop of two screens of different sizes: the areas are drawn on either
// screen, shown on the screen where they lie, grabbed there, and the ignored rectangles keep
// a redrawn clock out of the comparison. The display runs one X screen divided into two
// monitors (see scripts/virtual-display.sh); the tests read the arrangement from Qt, so they
// hold for any arrangement the suite registers.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_display_overlay.h"
#include "areas/desktop.h"
#include "areas/selection_overlay.h"
#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"

namespace qmrk::testing {
namespace {

using namespace std::chrono_literals;

QString text_of(const QRect& rect) {
  return QStringLiteral("%1,%2,%3,%4")
      .arg(rect.left())
      .arg(rect.top())
      .arg(rect.right() + 1)
      .arg(rect.bottom() + 1);
}

platform::ScreenRect screen_rect(const QRect& rect) {
  return {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}

// The overlay windows that are up now, the lead first.
template <class Overlay>
Overlay* overlay_now() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* overlay = dynamic_cast<Overlay*>(window); overlay != nullptr && overlay->isVisible())
      return overlay;
  }
  return nullptr;
}

class TwoScreens : public CaptureRun {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the display has no second screen";
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
      if (screen != primary) second_ = screen->geometry();
    }
    primary_ = primary->geometry();
    ASSERT_NE(primary_.size(), second_.size()) << "two screens of different sizes";
    CaptureRun::SetUp();
    // On the primary screen, away from the areas the tests use there.
    app_->restore_window_geometry(QStringLiteral("1024x768+%1+%2")
                                      .arg(primary_.left() + 850)
                                      .arg(primary_.top() + 250)
                                      .toStdString());
  }

  // A rectangle of the X screen in the desktop's coordinates, whose origin is the primary
  // screen's top-left corner.
  QRect on_desktop(const QRect& native) const { return native.translated(-primary_.topLeft()); }

  // Shows a window of the given colour at a place of the X screen and waits until a grab
  // shows it.
  std::unique_ptr<ColourWindow> show_window(const QRect& native, const QColor& colour) {
    auto window = std::make_unique<ColourWindow>(native);
    window->show();
    recolour(*window, colour);
    return window;
  }
  // Waits on the part `seen` of the window (all of it unless given): another window may
  // lie over the rest.
  void recolour(ColourWindow& window, const QColor& colour, std::optional<QRect> seen = {}) {
    window.set_colour(colour);
    const platform::ScreenRect part = screen_rect(seen.value_or(window.geometry()));
    const std::vector<std::uint8_t> wanted = window.expected(part).rgb;
    ASSERT_TRUE(wait_until([&] { return grabber_->grab(part).rgb == wanted; }))
        << "the painted window never showed on the screen";
  }

  QRect primary_;
  QRect second_;
};

TEST_F(TwoScreens, TheSelectionCoversBothScreensAndADragOnTheSecondStoresDesktopCoordinates) {
  set_root_colour(0x80);
  const std::string before = app_->window_geometry_text();
  const QRect frame = w().frameGeometry() & primary_;
  press(control<QPushButton>(w(), "set_monitor_area_button"));
  // The second before the overlay is the test's to cross; the window manager's own
  // minimising is waited for, so that the picture behind the overlay shows the bare screen.
  ASSERT_TRUE(wait_until([&] {
    const platform::RgbImage seen = grabber_->grab(screen_rect(frame));
    return std::all_of(seen.rgb.begin(), seen.rgb.end(), [](std::uint8_t v) { return v == 0x80; });
  })) << "the main window never left the screen";
  advance(1000ms);
  QPointer<SelectionOverlay> overlay;
  ASSERT_TRUE(wait_until([&] {
    overlay = overlay_now<SelectionOverlay>();
    return overlay && overlay->isActiveWindow();
  })) << "no selection overlay with the focus";

  // One window a screen, each over the whole of its screen.
  const std::vector<QWidget*> windows = overlay->screen_windows();
  ASSERT_EQ(windows.size(), 2u);
  const QRect screens[] = {primary_, second_};
  for (std::size_t i = 0; i < 2; ++i) {
    const XWindowPlace wanted{screens[i].x(), screens[i].y(), screens[i].width(),
                              screens[i].height()};
    EXPECT_TRUE(wait_until([&] { return x_window_place(*windows[i]) == wanted; }))
        << "window " << i << " is not over its screen";
    EXPECT_NE(x_property(*windows[i], "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos);
  }

  // A drag on the second screen, seen on it while dragging.
  const QRect dragged(second_.topLeft() + QPoint(100, 80), QSize(400, 300));
  move_pointer(dragged.topLeft());
  xdotool({"mousedown", "1"});
  move_pointer(dragged.center());
  move_pointer(dragged.bottomRight() + QPoint(1, 1));
  ASSERT_TRUE(wait_until([&] {
    const auto labels = overlay->canvas().tagged(SelectionOverlay::kDimensionTag);
    return labels.size() == 1 && std::get<CanvasText>(labels.front()->shape).text == "400 x 300";
  })) << "no size label";
  // Both windows paint a moment after the canvas holds the drag: wait for the picture.
  const QRect left_edge(dragged.left() - 12, dragged.top() + 12, 24, dragged.height() - 24);
  QImage shot;
  wait_until([&] {
    shot = grab_screen("screens-selection-drag");
    if (count_pixels(shot, left_edge, is_yellow) <= left_edge.width() * left_edge.height() / 4) {
      return false;
    }
    for (const QRect& screen : screens) {
      const QRect instruction(screen.left() + screen.width() / 2 - 250, screen.top() + 40, 500, 20);
      if (count_pixels(shot, instruction, is_white) <= 200) return false;
    }
    return true;
  });
  EXPECT_GT(count_pixels(shot, left_edge, is_yellow), left_edge.width() * left_edge.height() / 4)
      << "no dashed outline on the second screen";
  for (const QRect& screen : screens) {
    const QRect instruction(screen.left() + screen.width() / 2 - 250, screen.top() + 40, 500, 20);
    EXPECT_GT(count_pixels(shot, instruction, is_white), 200)
        << "no instruction on the screen at " << screen.x() << "," << screen.y();
    // Without a compositor each screen shows its own picture, dimmed.
    EXPECT_TRUE(is_grey_near(shot.pixel(screen.bottomLeft()), 0x80 * 9 / 10));
  }

  xdotool({"mouseup", "1"});
  ASSERT_TRUE(wait_until([&] { return overlay.isNull() && !w().isMinimized(); }));
  const QString stored = text_of(on_desktop(dragged));
  EXPECT_EQ(control<QLineEdit>(w(), "monitor_area_entry")->text(), stored);
  if (second_.left() >= primary_.right()) {
    EXPECT_GT(on_desktop(dragged).left(), primary_.width()) << "right of the primary screen";
  } else {
    EXPECT_LT(on_desktop(dragged).left(), 0) << "left of the primary screen";
  }
  EXPECT_TRUE(wait_until([&] { return app_->window_geometry_text() == before; }));
}

TEST_F(TwoScreens, ADragAcrossTheBorderShowsOnBothScreens) {
  app_->start_area_selection("screenshot", app_->window_geometry_text());
  QPointer<SelectionOverlay> overlay;
  ASSERT_TRUE(wait_until([&] {
    overlay = overlay_now<SelectionOverlay>();
    return overlay && overlay->isActiveWindow();
  }));
  const int border = second_.left() >= primary_.right() ? primary_.right() + 1 : primary_.left();
  // Started on the primary screen whichever side the second one lies.
  const QPoint start(second_.left() >= primary_.right() ? border - 300 : border + 300, 300);
  const QPoint end(second_.left() >= primary_.right() ? border + 200 : border - 200, 500);
  move_pointer(start);
  xdotool({"mousedown", "1"});
  move_pointer(end);
  ASSERT_TRUE(wait_until([&] {
    return overlay->canvas().tagged(SelectionOverlay::kDimensionTag).size() == 1 &&
           std::get<CanvasText>(
               overlay->canvas().tagged(SelectionOverlay::kDimensionTag).front()->shape)
                   .text == "500 x 200";
  }));
  // The top edge is a dashed band on either side of the border. Both windows paint a moment
  // after the canvas holds the drag: wait for the picture.
  QImage shot;
  wait_until([&] {
    shot = grab_screen("screens-selection-across");
    for (const int x : {border - 150, border + 30}) {
      if (count_pixels(shot, QRect(x, 288, 120, 24), is_yellow) <= 120 * 24 / 4) return false;
    }
    return true;
  });
  for (const int x : {border - 150, border + 30}) {
    EXPECT_GT(count_pixels(shot, QRect(x, 288, 120, 24), is_yellow), 120 * 24 / 4)
        << "no outline at x " << x;
  }
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(wait_until([&] { return overlay.isNull(); }));
  EXPECT_EQ(control<QLineEdit>(w(), "screenshot_area_entry")->text(),
            text_of(on_desktop(QRect(QPoint(std::min(start.x(), end.x()), start.y()),
                                     QPoint(std::max(start.x(), end.x()) - 1, end.y() - 1)))));
}

TEST_F(TwoScreens, CapturesOnTheSecondScreenAndAcrossBothSaveTheirPixels) {
  prepare_capture();
  // The monitor and screenshot areas on the second screen: the first pass saves its pixels.
  const QRect on_second(second_.topLeft() + QPoint(60, 70), QSize(320, 240));
  const auto window = show_window(on_second, QColor(40, 200, 40));
  app_->form().monitor_area_var.set(text_of(on_desktop(on_second)).toStdString());
  app_->form().screenshot_area_var.set(text_of(on_desktop(on_second)).toStdString());
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_TRUE(wait_until([&] { return saved_files().size() == 1; })) << "no first capture";
  press(control<QPushButton>(w(), "stop_button"));
  EXPECT_TRUE(read_png(shots() / saved_files().front()).rgb ==
              window->expected(screen_rect(on_second)).rgb);

  // A screenshot area across the border of the two screens, where both have pixels.
  const int border = second_.left() >= primary_.right() ? primary_.right() + 1 : primary_.left();
  const QRect across(QPoint(border - 150, second_.top() + 300), QSize(300, 120));
  const auto spanning = show_window(across, QColor(220, 40, 40));
  app_->form().screenshot_area_var.set(text_of(on_desktop(across)).toStdString());
  press(control<QPushButton>(w(), "single_shot_button"));
  ASSERT_TRUE(wait_until([&] { return saved_files().size() == 2; })) << "no single shot";
  const std::string single = file_name("single");
  EXPECT_TRUE(read_png(shots() / single).rgb == spanning->expected(screen_rect(across)).rgb);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(TwoScreens, AnAreaPartlyOutsideEveryScreenIsRefusedByName) {
  prepare_capture();
  // Across the border of the screens where one of them goes on beyond the other's edge: half
  // of the rectangle lies on no screen.
  const int border = second_.left() >= primary_.right() ? primary_.right() + 1 : primary_.left();
  const QRect beyond =
      primary_.top() != second_.top()
          ? QRect(border - 50, std::max(primary_.top(), second_.top()) - 20, 100, 50)
          : QRect(border - 50, std::min(primary_.bottom(), second_.bottom()) - 20, 100, 50);
  ASSERT_TRUE((primary_ | second_).contains(beyond));
  ASSERT_FALSE(beyond.intersects(primary_) && beyond.intersects(second_) &&
               (beyond & primary_).height() == beyond.height() &&
               (beyond & second_).height() == beyond.height());
  const std::string area = text_of(on_desktop(beyond)).toStdString();
  app_->form().screenshot_area_var.set(area);
  press(control<QPushButton>(w(), "single_shot_button"));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  const auto place = [](const QRect& screen) {
    const auto signed_text = [](int value) {
      return (value < 0 ? "" : "+") + std::to_string(value);
    };
    return std::to_string(screen.width()) + "x" + std::to_string(screen.height()) +
           signed_text(screen.left()) + signed_text(screen.top());
  };
  EXPECT_EQ(dialogs_.boxes.front().text, "Failed to take screenshot: cannot grab " + area +
                                             ": the rectangle reaches outside the screens (" +
                                             place(on_desktop(primary_)) + ", " +
                                             place(on_desktop(second_)) + ")");
  EXPECT_TRUE(saved_files().empty());
}

TEST_F(TwoScreens, AClockRedrawnInsideAnIgnoredAreaNeverSavesAChangeBesideItDoes) {
  prepare_capture();
  const QRect panel(second_.topLeft() + QPoint(200, 150), QSize(320, 240));
  const QRect clock_face(panel.topLeft() + QPoint(240, 10), QSize(60, 24));
  const auto window = show_window(panel, QColor(40, 40, 220));
  const auto clock_window = show_window(clock_face, QColor(10, 10, 10));
  app_->form().monitor_area_var.set(text_of(on_desktop(panel)).toStdString());
  app_->form().screenshot_area_var.set(text_of(on_desktop(panel)).toStdString());
  // Drawn a little larger than the clock, as a user would.
  app_->form().ignore_areas.set(
      {text_of(on_desktop(clock_face.adjusted(-4, -4, 4, 4))).toStdString()});
  // The most sensitive setting: a change of 1 % would do.
  app_->form().sensitivity_var.set(100);
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_TRUE(watching());
  ASSERT_EQ(saved_files().size(), 1u) << "the first pass saves";

  for (int tick = 0; tick < 6; ++tick) {
    recolour(*clock_window, distinct_colours()[static_cast<std::size_t>(tick) % 5]);
    const auto lines = printed_during([&] { advance(100ms); });
    ASSERT_EQ(compared_passes(lines), 1) << "tick " << tick;
    EXPECT_EQ(saves(lines), 0) << "the clock's redrawing saved a file";
  }
  EXPECT_EQ(saved_files().size(), 1u);

  // A change of the panel, beside the clock, is one.
  recolour(*window, QColor(220, 220, 220), panel.adjusted(0, 0, -100, 0));
  const auto lines = printed_during([&] { advance(100ms); });
  EXPECT_EQ(saves(lines), 1);
  EXPECT_EQ(saved_files().size(), 2u);
  press(control<QPushButton>(w(), "stop_button"));
}

TEST_F(TwoScreens, TheDisplayShowsEachAreaOnItsScreenAndTheIgnoredOnesHatched) {
  set_root_colour(0x80);
  const QRect screenshot(primary_.topLeft() + QPoint(100, 150), QSize(400, 300));
  const QRect monitor(second_.topLeft() + QPoint(150, 200), QSize(500, 400));
  const QRect ignored(monitor.topLeft() + QPoint(300, 40), QSize(150, 100));
  app_->form().screenshot_area_var.set(text_of(on_desktop(screenshot)).toStdString());
  app_->form().monitor_area_var.set(text_of(on_desktop(monitor)).toStdString());
  app_->form().ignore_areas.set({text_of(on_desktop(ignored)).toStdString()});
  press(control<QPushButton>(w(), "show_area_button"));
  QPointer<AreaDisplayOverlay> overlay;
  ASSERT_TRUE(wait_until([&] {
    overlay = overlay_now<AreaDisplayOverlay>();
    return overlay && overlay->isActiveWindow() && w().isMinimized();
  })) << "no display overlay over a minimised main window";
  ASSERT_EQ(overlay->screen_windows().size(), 2u);

  // Each screen's window paints on its own: wait until the whole picture is there.
  const QRect inside = ignored.adjusted(4, 4, -4, -4);
  QImage shot;
  ASSERT_TRUE(wait_until([&] {
    shot = grab_screen("screens-display");
    for (const QRect& area : {screenshot, monitor}) {
      for (const QPoint on :
           {QPoint(area.left(), area.center().y()), QPoint(area.right() + 1, area.center().y()),
            QPoint(area.center().x(), area.top()), QPoint(area.center().x(), area.bottom() + 1)}) {
        if (!is_yellow(shot.pixel(on))) return false;
      }
    }
    return count_pixels(shot, inside, is_yellow) > inside.width() * inside.height() / 10;
  })) << "the outlines never appeared";
  for (const QRect& area : {screenshot, monitor}) {
    for (const QPoint on :
         {QPoint(area.left(), area.center().y()), QPoint(area.right() + 1, area.center().y()),
          QPoint(area.center().x(), area.top()), QPoint(area.center().x(), area.bottom() + 1)}) {
      EXPECT_TRUE(is_yellow(shot.pixel(on))) << on.x() << "," << on.y();
    }
    EXPECT_FALSE(is_yellow(shot.pixel(area.left() + 8, area.bottom() - 8)));
  }
  // Hatched: yellow lines over a part of the ignored area, the dimmed screen between them.
  const int hatch = count_pixels(shot, inside, is_yellow);
  const int all = inside.width() * inside.height();
  EXPECT_GT(hatch, all / 10);
  EXPECT_LT(hatch, all / 2);
  EXPECT_GT(
      count_pixels(shot, inside, [](QRgb pixel) { return is_grey_near(pixel, 0x80 * 7 / 10); }),
      all / 3);
  // The labels on the screen of their area, the centre text on both screens.
  EXPECT_GT(
      count_pixels(shot, QRect(monitor.topLeft() + QPoint(10, 10), QSize(200, 21)), is_yellow),
      100);
  for (const QRect& screen : {primary_, second_}) {
    EXPECT_GT(count_pixels(
                  shot, QRect(screen.left() + screen.width() / 2 - 200, screen.top() + 25, 400, 50),
                  is_yellow),
              200);
  }

  xdotool({"key", "Escape"});
  EXPECT_TRUE(wait_until([&] { return overlay.isNull() && !w().isMinimized(); }));
}

}  // namespace
}  // namespace qmrk::testing
