// The main window's layout as the font scale grows, and on a screen smaller than the window,
// worked with real pointer input under openbox. The screen is the test display's: 1920 x 1080
// for the test_e2e_layout entry, 1280 x 720 for test_e2e_layout_small_screen.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <map>
#include <string>
#include <vector>

#include "app_session.h"
#include "areas/desktop.h"
#include "capture/capture_status.h"
#include "support/controls.h"
#include "ui/main_window.h"
#include "ui/section.h"

namespace qmrk::testing {
namespace {

using namespace std::chrono_literals;

class Layout : public AppSession {
 protected:
  // A real click in the middle of a control, as far as it shows on the screen.
  static void click_on_screen(QWidget* control) {
    const QPoint centre = control->mapToGlobal(control->rect().center());
    move_pointer(centre);
    xdotool({"click", "1"});
  }

  // Scrolls the window's content with the wheel, as a user does, until the control shows
  // whole inside it and on the screen; false when it never does.
  bool bring_into_view(QWidget* target) {
    auto* scroll = control<QScrollArea>(w(), "main_scroll_area");
    const QScrollBar* bar = scroll->verticalScrollBar();
    const auto shown = [&] {
      const QRect in_viewport(target->mapTo(scroll->viewport(), QPoint(0, 0)), target->size());
      const QRect on_screen(target->mapToGlobal(QPoint(0, 0)), target->size());
      return scroll->viewport()->rect().contains(in_viewport) && screen_area().contains(on_screen);
    };
    move_pointer(scroll->viewport()->mapToGlobal(scroll->viewport()->rect().center()));
    for (int turn = 0; turn < 60 && !shown(); ++turn) {
      const bool downwards =
          target->mapTo(scroll->viewport(), QPoint(0, 0)).y() > scroll->viewport()->height() / 2;
      const int before = bar->value();
      // With nothing more to scroll that way, what is left is the window's own move or
      // layout after a change of size, which brings the control into view in its own time.
      if (before == (downwards ? bar->maximum() : bar->minimum())) return wait_until(shown);
      xdotool({"click", downwards ? "5" : "4"});
      if (!wait_until([&] { return bar->value() != before || shown(); })) return false;
    }
    return shown();
  }

  // Clicks "+" or "-" with the pointer and waits until the scale took the step and the window
  // settled around its new content.
  void step_scale(const char* button, int times) {
    for (int i = 0; i < times; ++i) {
      const double before = app().scale_factor();
      ASSERT_TRUE(bring_into_view(control<QPushButton>(w(), button))) << button;
      click_on_screen(control<QPushButton>(w(), button));
      ASSERT_TRUE(wait_until([&] { return app().scale_factor() != before; }))
          << button << " did not change the scale";
      ASSERT_TRUE(window_settled()) << "the window never settled around its content";
    }
  }

  // The window follows its content until it holds it or fills the screen, and the window
  // manager places it in its own time: the next click aims at where the X server has it.
  bool window_settled() {
    return wait_until([&] {
      const auto* scroll = control<QScrollArea>(w(), "main_scroll_area");
      const bool holds_content = scroll->horizontalScrollBar()->maximum() == 0 &&
                                 scroll->verticalScrollBar()->maximum() == 0;
      const bool fills_screen = w().frameGeometry().height() >= screen_area().height() - 2 ||
                                w().frameGeometry().width() >= screen_area().width() - 2;
      const QRect qt = w().geometry();
      return (holds_content || fills_screen) &&
             x_window_place(w()) == XWindowPlace{qt.x(), qt.y(), qt.width(), qt.height()};
    });
  }

  QSize frame_margins() { return w().frameGeometry().size() - w().size(); }

  QRect screen_area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  // Every control is at least as tall as its font needs, a check box's box and the room
  // around a button's text grow with the text, and no two sections overlap.
  void expect_nothing_squeezed() {
    for (QWidget* widget : w().findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(&w()) || widget->objectName().startsWith("qt_")) continue;
      const std::string name = widget->objectName().toStdString();
      if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)) {
        EXPECT_GE(widget->height(), widget->minimumSizeHint().height()) << name << " is squeezed";
      }
      const int text_height = widget->fontMetrics().height();
      if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect shown =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        EXPECT_GE(shown.height() * 10, text_height * 6)
            << name << ": a box of " << shown.height() << " px beside text " << text_height
            << " px high";
      }
      auto* button = qobject_cast<QPushButton*>(widget);
      if (button != nullptr && !button->text().isEmpty()) {
        const int room = button->width() - button->fontMetrics().horizontalAdvance(button->text());
        EXPECT_GE(room * 2, text_height) << name << ": " << room << " px around its text";
      }
    }
    const QList<ui::Section*> sections = w().findChildren<ui::Section*>();
    for (int a = 0; a < sections.size(); ++a) {
      for (int b = a + 1; b < sections.size(); ++b) {
        if (sections[a]->parentWidget() != sections[b]->parentWidget()) continue;
        EXPECT_FALSE(sections[a]->geometry().intersects(sections[b]->geometry()))
            << sections[a]->objectName().toStdString() << " overlaps "
            << sections[b]->objectName().toStdString();
      }
    }
  }

  // Where every named control and section of the window stands, by object name ("" for the
  // window itself), the change meter's own parts left out.
  std::map<std::string, QRect> layout_places() {
    std::map<std::string, QRect> places{{"", QRect(QPoint(0, 0), w().size())}};
    for (QWidget* widget : w().findChildren<QWidget*>()) {
      const std::string name = widget->objectName().toStdString();
      if (widget->isVisibleTo(&w()) && !name.empty() && !name.starts_with("change_meter") &&
          !name.starts_with("qt_")) {
        places[name] = QRect(widget->mapTo(&w(), QPoint(0, 0)), widget->size());
      }
    }
    return places;
  }

  // The names whose places differ between the two.
  static std::vector<std::string> moved(const std::map<std::string, QRect>& before,
                                        const std::map<std::string, QRect>& after) {
    std::vector<std::string> names;
    for (const auto& [name, place] : before) {
      const auto found = after.find(name);
      if (found == after.end() || found->second != place) names.push_back(name);
    }
    return names;
  }

  // The meter shows every reading whole or broken deliberately on to a second line, at the
  // width it had, without moving anything around it: the window does not jump from pass to
  // pass, nor from a short reading to a long one.
  void expect_meter_readings_keep_the_layout(const std::string& scale) {
    const auto reading = [](std::optional<double> percent, auto&& set) {
      ChangeReading r;
      r.percent_changed = percent;
      r.threshold_percent = 51;
      set(r);
      return r;
    };
    const std::vector<ChangeReading> readings = {
        ChangeReading{},
        reading(0.42, [](ChangeReading&) {}),
        reading(100, [](ChangeReading& r) { r.saved = true; }),
        reading(100, [](ChangeReading& r) { r.settling = true; }),
        reading(63.5,
                [](ChangeReading& r) { r.skipped = "same as capture_20270103_041522_17.png"; }),
        reading(100,
                [](ChangeReading& r) {
                  r.own_windows_left_out = true;
                  r.settling = true;
                  r.skipped = "a single-colour picture";
                }),
        reading(std::nullopt, [](ChangeReading& r) { r.comparison_failed = true; }),
    };
    auto* text = control<QLabel>(w(), "change_meter_text");
    ASSERT_TRUE(window_settled());
    const std::map<std::string, QRect> before = layout_places();
    const QSize text_size = text->size();
    for (const ChangeReading& r : readings) {
      const std::string said = change_meter_text(r);
      w().show_pass(r, said);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      EXPECT_EQ(text->accessibleName().toStdString(), said) << "at " << scale;
      const QStringList lines = text->text().split('\n');
      EXPECT_LE(lines.size(), 2) << said << " at " << scale;
      QFont bold = text->font();
      bold.setBold(true);
      for (const QString& line : lines) {
        EXPECT_LE(QFontMetrics(bold).horizontalAdvance(line), text->contentsRect().width())
            << "cut: " << line.toStdString() << " at " << scale;
      }
      EXPECT_GE(text->contentsRect().height(), lines.size() * QFontMetrics(bold).lineSpacing())
          << said << " at " << scale;
      // Shown whole, or on two lines broken where a part of the reading begins, or cut short
      // on the second line; what that leaves out is in the tooltip.
      const QString full = QString::fromStdString(said);
      const QString broken = lines.size() == 2 ? lines[0] + " \u2014 " + lines[1] : lines[0];
      const bool cut_short = broken != full;
      if (cut_short) {
        EXPECT_EQ(lines.size(), 2) << said << " at " << scale;
        EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)) && full.startsWith(broken.chopped(1)))
            << text->text().toStdString() << " at " << scale;
      }
      EXPECT_EQ(text->toolTip(), cut_short ? full : QString()) << said << " at " << scale;
      EXPECT_EQ(text->size(), text_size) << said << " at " << scale;
      EXPECT_EQ(moved(before, layout_places()), std::vector<std::string>{})
          << "moved for " << said << " at " << scale;
    }
    grab_screen("layout-meter-long-reading-" + scale);
    w().show_pass(ChangeReading{}, change_meter_text(ChangeReading{}));
  }

  // Opening "Advanced" with the pointer, and closing it again, moves nothing of the Auto
  // Capture rows above the part it opens, "Advanced" itself included; open, the part takes
  // the window's width without a sideways scroll while the screen has room for it.
  void expect_advanced_keeps_the_rows_above(const std::string& scale) {
    auto* section = control<ui::Section>(w(), "Auto Capture");
    auto* details = control<QWidget>(w(), "advanced_details");
    auto* toggle = control<QToolButton>(w(), "advanced_toggle");
    const auto rows_above = [&] {
      std::map<std::string, QRect> places;
      for (QWidget* widget : section->findChildren<QWidget*>()) {
        const std::string name = widget->objectName().toStdString();
        if (name.empty() || name.starts_with("qt_") || !widget->isVisibleTo(section) ||
            widget == details || details->isAncestorOf(widget)) {
          continue;
        }
        places[name] = QRect(widget->mapTo(section, QPoint(0, 0)), widget->size());
      }
      return places;
    };
    ASSERT_TRUE(window_settled());
    const std::map<std::string, QRect> closed = rows_above();
    for (const bool open : {true, false}) {
      ASSERT_TRUE(bring_into_view(toggle)) << scale;
      click_on_screen(toggle);
      // The part's rows reach the window's layout one level of nesting at a time.
      ASSERT_TRUE(wait_until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return details->isVisible() == open &&
               (!open || details->height() >= details->minimumSizeHint().height());
      })) << scale;
      ASSERT_TRUE(window_settled()) << scale;
      // The window's new size reaches the rows in the window manager's time.
      EXPECT_TRUE(wait_until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return moved(closed, rows_above()).empty();
      })) << (open ? "opening" : "closing")
          << " Advanced at " << scale << " moved "
          << ::testing::PrintToString(moved(closed, rows_above()));
      expect_nothing_squeezed();
      expect_on_screen();
      const auto* scroll = control<QScrollArea>(w(), "main_scroll_area");
      if (w().frameGeometry().width() < screen_area().width() - 2) {
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
            << "a sideways scroll in a window that could be wider, at " << scale;
      }
      if (open) grab_screen("layout-advanced-" + scale);
    }
  }

  void expect_on_screen() {
    EXPECT_TRUE(screen_area().contains(w().frameGeometry()))
        << "the window reaches off the screen: " << w().frameGeometry().x() << ","
        << w().frameGeometry().y() << " " << w().frameGeometry().width() << "x"
        << w().frameGeometry().height();
  }
};

TEST_F(Layout, TheWindowGrowsWithTheScaleWithinTheScreenAndNoRowIsSqueezed) {
  ASSERT_GE(screen_area().height(), 1000) << "runs on the 1920 x 1080 display";
  start();
  advance(2100ms);
  const QSize first = w().size();
  grab_screen("layout-start");
  expect_meter_readings_keep_the_layout("1.0");
  expect_advanced_keeps_the_rows_above("1.0");
  step_scale("scale_up_button", 6);  // 1.6
  expect_nothing_squeezed();
  expect_meter_readings_keep_the_layout("1.6");
  expect_advanced_keeps_the_rows_above("1.6");
  EXPECT_GT(w().height(), first.height()) << "the window did not grow with its fonts";
  expect_on_screen();
  // The hint below the change meter takes its lines without pushing the window off the screen.
  const char* const hint =
      "changes of up to 20.29 % were left out; move the slider to the right to catch them";
  w().show_meter_hint(hint);
  auto* hint_label = control<QLabel>(w(), hint);
  // The layout takes the new line in its own time.
  ASSERT_TRUE(wait_until([&] {
    return hint_label->isVisible() && hint_label->height() >= hint_label->sizeHint().height();
  }));
  ASSERT_TRUE(window_settled());
  EXPECT_GE(hint_label->width(), hint_label->sizeHint().width()) << "the hint is cut";
  expect_nothing_squeezed();
  expect_on_screen();
  grab_screen("layout-scale-1.6-meter-hint");
  w().show_meter_hint("");
  ASSERT_TRUE(window_settled());

  step_scale("scale_up_button", 4);  // 2.0
  expect_nothing_squeezed();
  expect_on_screen();
  expect_meter_readings_keep_the_layout("2.0");
  expect_advanced_keeps_the_rows_above("2.0");
  QImage shot = grab_screen("layout-scale-2");
  EXPECT_FALSE(shot.isNull());

  // Back down, the window is given back the size it had.
  step_scale("scale_down_button", 10);
  EXPECT_EQ(w().size(), first);
  expect_nothing_squeezed();
}

TEST_F(Layout, OnAScreenSmallerThanTheWindowEveryControlCanBeReached) {
  ASSERT_LE(screen_area().height(), 720) << "runs on the 1280 x 720 display";
  // Fonts larger than the screen can hold: the window fills the screen and its content
  // scrolls, every row at the height its font needs.
  write_settings(R"({"__window_scale__": 1.6})");
  start();
  advance(2100ms);
  EXPECT_TRUE(wait_until([&] {
    const QRect qt = w().geometry();
    return x_window_place(w()) == XWindowPlace{qt.x(), qt.y(), qt.width(), qt.height()};
  }));
  expect_on_screen();
  expect_nothing_squeezed();
  auto* scroll = control<QScrollArea>(w(), "main_scroll_area");
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the content does not scroll";
  for (const char* bottom_row : {"close_button", "save_button", "scale_down_button"}) {
    EXPECT_TRUE(bring_into_view(control<QPushButton>(w(), bottom_row))) << bottom_row;
  }
  grab_screen("layout-small-screen-scrolled");
  step_scale("scale_down_button", 1);
  EXPECT_DOUBLE_EQ(app().scale_factor(), 1.5);
}

}  // namespace
}  // namespace qmrk::testing
