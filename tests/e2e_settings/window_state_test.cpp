// The main window's place, size and font scale from the settings file, under openbox on a
// 1920 x 1080 screen, and the "-" and "+" buttons.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app_session.h"
#include "support/controls.h"
#include "support/json_field.h"
#include "ui/char_width.h"
#include "ui/font_pass.h"
#include "ui/main_window.h"
#include "ui/section.h"

namespace qmrk::testing {
namespace {

using namespace std::chrono_literals;

const char* const kHome = R"("Home": {"save_path": "/captures/home", "sensitivity": 61})";

std::string settings_with_window_keys(const std::string& window_keys) {
  return "{\n    \"__last_selected__\": \"Home\",\n    " + window_keys + ",\n    " + kHome + "\n}";
}

// The lines that begin with prefix, without it.
std::vector<std::string> lines_after(const Lines& lines, std::string_view prefix) {
  std::vector<std::string> rest;
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) rest.push_back(line.substr(prefix.size()));
  }
  return rest;
}

// The point sizes of the texts the font pass reaches, and of the buttons.
struct Fonts {
  int entries;
  int labels;
  int combo;
  int buttons;
  bool operator==(const Fonts&) const = default;
};
void PrintTo(const Fonts& f, std::ostream* out) {
  *out << "entries " << f.entries << ", labels " << f.labels << ", combobox " << f.combo
       << ", buttons " << f.buttons;
}

Fonts fonts_of(const ui::MainWindow& w) {
  const int entries = control<QLineEdit>(w, "save_path_entry")->font().pointSize();
  const int labels = control<QLabel>(w, "sensitivity_label")->font().pointSize();
  EXPECT_EQ(control<ui::CharWidthEntry>(w, "interval_entry")->font().pointSize(), entries);
  EXPECT_EQ(control<ui::CharWidthEntry>(w, "key_entry")->font().pointSize(),
            entries == 12 ? 14 : entries);
  EXPECT_EQ(control<QLabel>(w, "countdown_label")->font().pointSize(), labels);
  EXPECT_EQ(control<QLabel>(w, "captures_label")->font().pointSize(), labels == 12 ? 22 : labels);
  EXPECT_EQ(control<QPushButton>(w, "start_button")->font().pointSize(),
            control<QPushButton>(w, "scale_up_button")->font().pointSize());
  return {entries, labels, control<QComboBox>(w, "setting_combo")->font().pointSize(),
          control<QPushButton>(w, "start_button")->font().pointSize()};
}

// The fonts the main window is built with.
constexpr Fonts kBuiltFonts{12, 12, 18, 12};
constexpr Fonts scaled_fonts(int size) { return {size, size, size, size}; }

// The font of the pass at a point size: Segoe UI, or the platform's UI font where it is missing.
QFont pass_font(int points) { return ui::named_font("Segoe UI", points); }

std::string describe(const QFont& font) {
  return font.family().toStdString() + " " + std::to_string(font.pointSize()) +
         (font.bold() ? " bold" : "") + (font.underline() ? " underlined" : "");
}

// How the window looks, widget by widget in the order they were made: class, name, font and,
// for those shown inside the window, the place and size.
using Look = std::vector<std::string>;
Look look_of(const QWidget& window) {
  Look look;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    std::string line = std::string(widget->metaObject()->className()) + " '" +
                       widget->objectName().toStdString() + "' " + describe(widget->font());
    if (!widget->isWindow() && widget->isVisible()) {
      const QPoint at = widget->mapTo(&window, QPoint(0, 0));
      line += " at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " size " +
              std::to_string(widget->width()) + "x" + std::to_string(widget->height());
    }
    look.push_back(std::move(line));
  }
  return look;
}

// Equal looks, or the lines where they part.
::testing::AssertionResult same_look(const Look& expected, const Look& seen) {
  if (expected == seen) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (expected.size() != seen.size()) {
    failure << expected.size() << " widgets expected, " << seen.size() << " seen\n";
  }
  for (std::size_t i = 0; i < std::min(expected.size(), seen.size()); ++i) {
    if (expected[i] != seen[i])
      failure << "expected " << expected[i] << "\n    seen " << seen[i] << "\n";
  }
  return failure;
}

class WindowState : public AppSession {
 protected:
  // The look once the layouts have caught up with the last font change.
  Look settled_look() {
    Look look = look_of(w());
    wait_until([&] {
      Look now = look_of(w());
      const bool same = now == look;
      look = std::move(now);
      return same;
    });
    return look;
  }
  // The window as drawn, with no focus frame or text cursor to blink.
  QImage picture() {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    settled_look();
    return w().grab().toImage();
  }
  bool shows_geometry(const std::string& text) {
    return wait_until([&] { return app().window_geometry_text() == text; });
  }
  Lines click_times(QPushButton* button, int times) {
    Lines printed;
    for (int i = 0; i < times; ++i) {
      const Lines once = click(button);
      printed.insert(printed.end(), once.begin(), once.end());
    }
    return printed;
  }
};

TEST_F(WindowState, AFirstRunOpensAtTheDefaultSizeWithTheFontsOfThePass) {
  const Lines printed = start();
  EXPECT_TRUE(has_line(printed, "No settings file found, using default geometry"));
  EXPECT_EQ(app().scale_factor(), 1.0);
  EXPECT_TRUE(wait_until([&] { return w().isVisible() && w().size() == QSize(1024, 768); }))
      << app().window_geometry_text();
  EXPECT_EQ(fonts_of(w()), scaled_fonts(9));
  EXPECT_EQ(describe(control<QLineEdit>(w(), "save_path_entry")->font()), describe(pass_font(9)));
}

// A first start and the next one, which finds the scale that the first stored, look the same
// to the pixel.
TEST_F(WindowState, TheSecondStartLooksLikeTheFirst) {
  start();
  advance(2000ms);
  // The next start shows the stored numbers as the file holds them; typed so here, the two
  // starts differ in nothing the user put in.
  const std::pair<QLineEdit*, const char*> stored_texts[] = {
      {control<QLineEdit>(w(), "auto_stop_minutes_entry"), "60.0"},
      {control<QLineEdit>(w(), "intermittent_seconds_entry"), "5.0"},
      {control<QLineEdit>(w(), "intermittent_minutes_entry"), "10.0"}};
  for (const auto& [entry, text] : stored_texts) {
    entry->clear();
    QTest::keyClicks(entry, text);
  }
  ASSERT_TRUE(create_profile("Office"));
  const Look first_look = settled_look();
  const QImage first_picture = picture();
  close_with_button();
  ASSERT_EQ(json_field(settings_json(), "__window_scale__"), 1.0);

  start();
  advance(2000ms);
  EXPECT_TRUE(same_look(first_look, settled_look()));
  const QImage second_picture = picture();
  if (second_picture != first_picture) {
    const fs::path kept = fs::temp_directory_path() / "qmrk-second-start";
    fs::create_directories(kept);
    first_picture.save(QString::fromStdString((kept / "first-start.png").string()));
    second_picture.save(QString::fromStdString((kept / "second-start.png").string()));
    ADD_FAILURE() << "the second start is drawn otherwise; both pictures are in " << kept;
  }
}

// Labels (the counter and the link among them), check boxes, entries, the combobox, the menus
// and the buttons all take the font of the pass; only the section headings keep theirs.
TEST_F(WindowState, EveryTextOfTheWindowTakesThePassFont) {
  write_settings(settings_with_window_keys(R"("__window_scale__": 1.5)"));
  start();
  const std::string text_font = describe(pass_font(14));
  const std::string heading_font = describe(ui::named_font("Arial", 24, true));
  int texts = 0;
  for (const QWidget* widget : w().findChildren<QWidget*>()) {
    if (widget->objectName().startsWith("qt_")) continue;  // the toolkit's own parts
    const bool heading = widget->objectName().endsWith(" heading");
    const bool text =
        qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
        qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
        qobject_cast<const QMenu*>(widget) || qobject_cast<const QMenuBar*>(widget);
    if (!text) continue;
    ++texts;
    EXPECT_EQ(describe(widget->font()), heading ? heading_font : text_font)
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }
  EXPECT_GT(texts, 50);
}

// The list that drops down from the profile combobox shows its entries in Arial 12 (or the
// platform's UI font at 12) whatever the scale: its rows are as tall as those of a combobox
// in that very font.
TEST_F(WindowState, TheDropDownListKeepsItsOwnFontAtEveryScale) {
  write_settings(settings_with_window_keys(R"("Office": {}, "Work": {})"));
  const auto row_height = [](QComboBox* combo) {
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    EXPECT_TRUE(wait_until([&] { return list->isVisible(); }));
    const int height = list->visualRect(list->model()->index(0, 0)).height();
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return !list->isVisible(); }));
    return height;
  };
  const auto row_height_in = [&](const QFont& font) {
    QComboBox reference;
    reference.setFont(font);
    reference.addItems({"Home", "Office", "Work"});
    reference.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&reference, static_cast<int>(kEventPatience.count())));
    return row_height(&reference);
  };
  const int list_rows = row_height_in(ui::named_font("Arial", 12));
  ASSERT_NE(row_height_in(pass_font(18)), list_rows);  // the row height shows the font

  start();
  EXPECT_EQ(row_height(control<QComboBox>(w(), "setting_combo")), list_rows);
  click_times(control<QPushButton>(w(), "scale_up_button"), 10);
  ASSERT_EQ(control<QComboBox>(w(), "setting_combo")->font().pointSize(), 18);
  EXPECT_EQ(row_height(control<QComboBox>(w(), "setting_combo")), list_rows);
  // Rows added later, as New adds them, show the same font.
  ASSERT_TRUE(create_profile("Later"));
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")
                ->itemData(control<QComboBox>(w(), "setting_combo")->count() - 1, Qt::FontRole)
                .value<QFont>()
                .pointSize(),
            12);
}

TEST_F(WindowState, AStoredGeometryTextIsRestoredExactly) {
  // The geometry text wins over the four keys, and its offsets are not clamped.
  write_settings(settings_with_window_keys(
      R"("__window_x__": 300, "__window_y__": 200, "__window_width__": 1024, "__window_height__": 768,
    "__window_geometry__": "1100x800+-8+-8")"));
  const Lines printed = start();
  EXPECT_TRUE(has_line(printed, "Restored window geometry: 1024x768+300+200"));
  EXPECT_TRUE(shows_geometry("1100x800+-8+-8")) << app().window_geometry_text();
  const Lines recorded = advance(1000ms);
  EXPECT_TRUE(has_line(recorded, "Saved window geometry: 1100x800+-8+-8"));
  EXPECT_EQ(json_field(app().settings().map(), "__window_x__"), -8);
}

TEST_F(WindowState, AStoredGeometryOffEveryScreenIsBroughtBackOntoOne) {
  // As after the monitor the window was on went away.
  write_settings(settings_with_window_keys(R"("__window_geometry__": "1100x800+50000+-9000")"));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const std::string expected = "1100x800+" + std::to_string(screen.width() - 1100) + "+0";
  const Lines printed = start();
  EXPECT_TRUE(has_line(printed,
                       "Window geometry 1100x800+50000+-9000 lies off every screen; "
                       "using " +
                           expected));
  EXPECT_TRUE(shows_geometry(expected)) << app().window_geometry_text();
}

TEST_F(WindowState, TheFourKeysAreScaledAndClampedToTheScreen) {
  write_settings(settings_with_window_keys(
      R"("__window_scale__": 1.5, "__window_x__": 800, "__window_y__": 50, "__window_width__": 1024, "__window_height__": 600)"));
  const Lines printed = start();
  EXPECT_TRUE(has_line(printed, "Restored window geometry: 1024x600+800+50"));
  // 1536 wide: x moves to 1920 - 1536 so that the window fits.
  EXPECT_TRUE(shows_geometry("1536x900+384+50")) << app().window_geometry_text();
  EXPECT_EQ(app().scale_factor(), 1.5);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(14));  // 13.5 rounded to nearest
}

TEST_F(WindowState, AScaleAboveTheRangeIsBroughtToTwoByTheFirstStep) {
  write_settings(settings_with_window_keys(R"("__window_scale__": 3.0)"));
  start();
  EXPECT_EQ(app().scale_factor(), 3.0);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(27));
  EXPECT_EQ(describe(control<QLineEdit>(w(), "save_path_entry")->font()), describe(pass_font(27)));
  const Lines stepped = advance(100ms);
  EXPECT_EQ(lines_after(stepped, "Window scaled to: "), std::vector<std::string>{"2.0"});
  EXPECT_EQ(app().scale_factor(), 2.0);
  EXPECT_EQ(json_field(app().settings().map(), "__window_scale__"), 2.0);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(18));
}

TEST_F(WindowState, AStoredScaleThatIsNoPositiveNumberGivesOneAndTheBuiltFonts) {
  for (const char* stored : {"0", "-1", "\"1.5\"", "null", "true"}) {
    SCOPED_TRACE(stored);
    write_settings(settings_with_window_keys(std::string("\"__window_scale__\": ") + stored));
    start();
    EXPECT_EQ(app().scale_factor(), 1.0);
    EXPECT_EQ(fonts_of(w()), kBuiltFonts);
    EXPECT_EQ(describe(control<QLineEdit>(w(), "save_path_entry")->font()),
              describe(ui::named_font("Arial", 12)));
    EXPECT_EQ(describe(control<QComboBox>(w(), "setting_combo")->font()),
              describe(ui::named_font("Arial", 18)));
    const Lines stepped = advance(100ms);
    EXPECT_TRUE(lines_after(stepped, "Window scaled to: ").empty());
    EXPECT_EQ(fonts_of(w()), kBuiltFonts);
    // The next recording puts the scale in use into the settings.
    advance(900ms);
    EXPECT_EQ(json_field(app().settings().map(), "__window_scale__"), 1.0);
    stop();
  }
}

TEST_F(WindowState, TenStepsUpReachTwoAndTenDownGiveBackOne) {
  start();
  advance(100ms);
  const Lines up = click_times(control<QPushButton>(w(), "scale_up_button"), 10);
  EXPECT_EQ(lines_after(up, "Window scaled to: "),
            (std::vector<std::string>{"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "1.9",
                                      "2.0"}));
  EXPECT_EQ(app().scale_factor(), 2.0);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(18));

  const Lines down = click_times(control<QPushButton>(w(), "scale_down_button"), 10);
  const std::vector<std::string> down_scales = lines_after(down, "Window scaled to: ");
  ASSERT_EQ(down_scales.size(), 10u);
  EXPECT_EQ(down_scales[8], "1.1");
  EXPECT_EQ(down_scales[9], "1.0");
  EXPECT_EQ(app().scale_factor(), 1.0);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(9));
  EXPECT_EQ(json_field(app().settings().map(), "__window_scale__"), 1.0);
  // Only the fonts change with the scale, never the window's size.
  EXPECT_EQ(w().size(), QSize(1024, 768));
}

// "-" after "+", and "+" after "-", give back the scale, every font and every place in the
// window, to the pixel.
TEST_F(WindowState, AStepAndItsOppositeGiveBackTheLookTheyStartedFrom) {
  struct Case {
    const char* stored;
    double scale;
    std::vector<int> steps;  // as many as the range leaves room for either way
  };
  for (const Case& c :
       {Case{"1.0", 1.0, {1, 2, 5}}, Case{"1.5", 1.5, {1, 2, 5}}, Case{"0.7", 0.7, {1, 2}}}) {
    SCOPED_TRACE(c.stored);
    write_settings(settings_with_window_keys(std::string("\"__window_scale__\": ") + c.stored));
    start();
    advance(100ms);
    const Look look = settled_look();
    const QImage drawn = picture();
    for (const int steps : c.steps) {
      SCOPED_TRACE(steps);
      for (const bool up_first : {true, false}) {
        click_times(up_first ? control<QPushButton>(w(), "scale_up_button")
                             : control<QPushButton>(w(), "scale_down_button"),
                    steps);
        ASSERT_NE(app().scale_factor(), c.scale);
        click_times(up_first ? control<QPushButton>(w(), "scale_down_button")
                             : control<QPushButton>(w(), "scale_up_button"),
                    steps);
        EXPECT_EQ(app().scale_factor(), c.scale);
        EXPECT_EQ(json_field(app().settings().map(), "__window_scale__"), c.scale);
        EXPECT_TRUE(same_look(look, settled_look()));
        EXPECT_TRUE(picture() == drawn);
      }
    }
    stop();
  }
}

TEST_F(WindowState, NoStepBeyondTheEndsOfTheRange) {
  struct Case {
    const char* stored;
    double scale;
    bool up;
  };
  for (const Case& c : {Case{"0.5", 0.5, false}, Case{"2.0", 2.0, true}}) {
    SCOPED_TRACE(c.stored);
    write_settings(settings_with_window_keys(std::string("\"__window_scale__\": ") + c.stored));
    start();
    advance(100ms);
    const Fonts before = fonts_of(w());
    const Lines printed = click_times(c.up ? control<QPushButton>(w(), "scale_up_button")
                                           : control<QPushButton>(w(), "scale_down_button"),
                                      3);
    EXPECT_TRUE(printed.empty()) << printed.front();
    EXPECT_EQ(app().scale_factor(), c.scale);
    EXPECT_EQ(fonts_of(w()), before);
    stop();
  }
}

TEST_F(WindowState, HandEditedWindowKeysNeverStopTheStart) {
  const char* const cases[] = {
      R"("__window_x__": "left", "__window_y__": 10, "__window_width__": 1024, "__window_height__": 768)",
      R"("__window_x__": 10.5, "__window_y__": 10, "__window_width__": 1024, "__window_height__": 768)",
      R"("__window_x__": 10, "__window_y__": 10, "__window_width__": 99999999999, "__window_height__": 768)",
      R"("__window_x__": 10, "__window_y__": 10, "__window_width__": -5, "__window_height__": 768)",
      R"("__window_x__": 10, "__window_y__": 10, "__window_width__": 99999, "__window_height__": 99999)",
      R"("__window_geometry__": "99999x99999+10+10")",
      R"("__window_x__": 10, "__window_y__": null, "__window_width__": 1024, "__window_height__": 768)",
      R"("__window_x__": 10, "__window_y__": 10, "__window_width__": 1024, "__window_height__": 768, "__window_scale__": 1e308)",
      R"("__window_x__": 10, "__window_y__": 10, "__window_width__": 1500000000, "__window_height__": 768, "__window_scale__": 2.0)",
      R"("__window_geometry__": 5)",
      R"("__window_geometry__": {"w": 1})",
      R"("__window_geometry__": "garbage")",
      R"("__window_geometry__": "")",
      R"("__window_scale__": 1e308)",
      R"("__window_scale__": 1e-300)",
      R"("__window_scale__": [2])",
  };
  for (const char* keys : cases) {
    SCOPED_TRACE(keys);
    write_settings(settings_with_window_keys(keys));
    const Lines printed = start();
    ASSERT_NE(app().window(), nullptr);
    EXPECT_TRUE(has_line(printed, "Loaded setting: Home"));
    EXPECT_EQ(control<QLineEdit>(w(), "save_path_entry")->text(), "/captures/home");
    EXPECT_TRUE(wait_until([&] { return w().isVisible(); }));
    // A size no screen here can show is no place to open at: the window would be out of
    // sight, with a backing store of gigabytes.
    EXPECT_GE(w().width(), 1024);
    EXPECT_GE(w().height(), 768);
    EXPECT_LE(w().width(), 2 * 1920) << app().window_geometry_text();
    EXPECT_LE(w().height(), 2 * 1080) << app().window_geometry_text();
    // The settling steps go on and put usable values into the settings.
    const Lines settling = advance(2000ms);
    EXPECT_TRUE(has_line_starting(settling, "Locking geometry to: "));
    const SettingsMap& map = app().settings().map();
    ASSERT_TRUE(json_field(map, "__window_width__").is_number_integer());
    ASSERT_TRUE(json_field(map, "__window_height__").is_number_integer());
    EXPECT_GE(json_field(map, "__window_width__").get<int>(), 1024);
    EXPECT_EQ(json_field(map, "__window_geometry__")
                  .get<std::string>()
                  .rfind(std::to_string(json_field(map, "__window_width__").get<int>()) + "x" +
                             std::to_string(json_field(map, "__window_height__").get<int>()) + "+",
                         0),
              0u);
    EXPECT_TRUE(json_field(map, "__window_scale__").is_number_float());
    EXPECT_GE(json_field(map, "__window_scale__").get<double>(), 0.5);
    EXPECT_LE(json_field(map, "__window_scale__").get<double>(), 2.0);
    stop();
  }
}

TEST_F(WindowState, AScaleChangeIsSavedAtClosingAndUsedAtTheNextStart) {
  write_settings(settings_with_window_keys(
      R"("__window_x__": 100, "__window_y__": 120, "__window_width__": 1024, "__window_height__": 768)"));
  start();
  ASSERT_TRUE(shows_geometry("1024x768+100+120")) << app().window_geometry_text();
  click_times(control<QPushButton>(w(), "scale_up_button"), 2);
  const std::string geometry = app().window_geometry_text();
  close_with_button();
  const SettingsMap file = settings_json();
  EXPECT_EQ(json_field(file, "__window_scale__"), 1.2);
  EXPECT_EQ(json_field(file, "__window_geometry__"), geometry);

  start();
  EXPECT_EQ(app().scale_factor(), 1.2);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(11));
  EXPECT_TRUE(shows_geometry(geometry)) << app().window_geometry_text();
}

}  // namespace
}  // namespace qmrk::testing
