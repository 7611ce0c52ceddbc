// The main window's place, size and font scale from the settings file, under openbox on a
// 1920 x 1080 screen, and the "-" and "+" buttons.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app_session.h"
#include "support/json_field.h"
#include "ui/char_width.h"
#include "ui/main_window.h"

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
  const int entries = w.save_path_entry->font().pointSize();
  const int labels = w.sensitivity_label->font().pointSize();
  EXPECT_EQ(w.interval_entry->font().pointSize(), entries);
  EXPECT_EQ(w.key_entry->font().pointSize(), entries == 12 ? 14 : entries);
  EXPECT_EQ(w.countdown_label->font().pointSize(), labels);
  EXPECT_EQ(w.captures_label->font().pointSize(), labels == 12 ? 22 : labels);
  EXPECT_EQ(w.start_button->font().pointSize(), w.scale_up_button->font().pointSize());
  return {entries, labels, w.setting_combo->font().pointSize(), w.start_button->font().pointSize()};
}

// The fonts the main window is built with.
constexpr Fonts kBuiltFonts{12, 12, 18, 12};
constexpr Fonts scaled_fonts(int size) { return {size, size, size, size}; }

class WindowState : public AppSession {
 protected:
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

TEST_F(WindowState, AFirstRunOpensAtTheDefaultSize) {
  const Lines printed = start();
  EXPECT_TRUE(has_line(printed, "No settings file found, using default geometry"));
  EXPECT_EQ(app().scale_factor(), 1.0);
  EXPECT_TRUE(wait_until([&] { return w().isVisible() && w().size() == QSize(1024, 768); }))
      << app().window_geometry_text();
  EXPECT_EQ(fonts_of(w()), kBuiltFonts);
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

TEST_F(WindowState, TheFourKeysAreScaledAndClampedToTheScreen) {
  write_settings(settings_with_window_keys(
      R"("__window_scale__": 1.5, "__window_x__": 800, "__window_y__": 50, "__window_width__": 1024, "__window_height__": 600)"));
  const Lines printed = start();
  EXPECT_TRUE(has_line(printed, "Restored window geometry: 1024x600+800+50"));
  // 1536 wide: x moves to 1920 - 1536 so that the window fits.
  EXPECT_TRUE(shows_geometry("1536x900+384+50")) << app().window_geometry_text();
  EXPECT_EQ(app().scale_factor(), 1.5);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(13));
}

TEST_F(WindowState, AScaleAboveTheRangeIsBroughtToTwoByTheFirstStep) {
  write_settings(settings_with_window_keys(R"("__window_scale__": 3.0)"));
  start();
  EXPECT_EQ(app().scale_factor(), 3.0);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(27));
  EXPECT_EQ(w().save_path_entry->font().family(), "Segoe UI");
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
    EXPECT_EQ(w().save_path_entry->font().family(), "Arial");
    EXPECT_EQ(w().setting_combo->font().family(), "Arial");
    const Lines stepped = advance(100ms);
    EXPECT_TRUE(lines_after(stepped, "Window scaled to: ").empty());
    EXPECT_EQ(fonts_of(w()), kBuiltFonts);
    // The next recording puts the scale in use into the settings.
    advance(900ms);
    EXPECT_EQ(json_field(app().settings().map(), "__window_scale__"), 1.0);
    stop();
  }
}

TEST_F(WindowState, TenStepsUpReachTwoAndTenDownEndJustBelowOne) {
  start();
  advance(100ms);
  const Lines up = click_times(w().scale_up_button, 10);
  const std::vector<std::string> up_scales = lines_after(up, "Window scaled to: ");
  ASSERT_EQ(up_scales.size(), 10u);
  EXPECT_EQ(up_scales[0], "1.1");
  EXPECT_EQ(up_scales[1], "1.2000000000000002");
  EXPECT_EQ(up_scales[9], "2.0");
  EXPECT_EQ(app().scale_factor(), 2.0);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(18));

  const Lines down = click_times(w().scale_down_button, 10);
  const std::vector<std::string> down_scales = lines_after(down, "Window scaled to: ");
  ASSERT_EQ(down_scales.size(), 10u);
  EXPECT_EQ(down_scales[9], "0.9999999999999992");
  EXPECT_EQ(fonts_of(w()), scaled_fonts(8));
  EXPECT_EQ(json_field(app().settings().map(), "__window_scale__"), 0.9999999999999992);
  // Only the fonts change with the scale, never the window's size.
  EXPECT_EQ(w().size(), QSize(1024, 768));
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
    const Lines printed = click_times(c.up ? w().scale_up_button : w().scale_down_button, 3);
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
    EXPECT_EQ(w().save_path_entry->text(), "/captures/home");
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
  click_times(w().scale_up_button, 2);
  const std::string geometry = app().window_geometry_text();
  close_with_button();
  const SettingsMap file = settings_json();
  EXPECT_EQ(json_field(file, "__window_scale__"), 1.2000000000000002);
  EXPECT_EQ(json_field(file, "__window_geometry__"), geometry);

  start();
  EXPECT_EQ(app().scale_factor(), 1.2000000000000002);
  EXPECT_EQ(fonts_of(w()), scaled_fonts(10));
  EXPECT_TRUE(shows_geometry(geometry)) << app().window_geometry_text();
}

}  // namespace
}  // namespace qmrk::testing
