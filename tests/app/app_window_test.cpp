// The application object in this process, on a virtual display with a window manager.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "app/quellmark.h"
#include "support/app_fixture.h"
#include "support/controls.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"
#include "support/seam_services.h"
#include "ui/char_width.h"
#include "ui/font_pass.h"
#include "ui/main_window.h"
#include "ui/section.h"
#include "ui/window_icon.h"

namespace fs = std::filesystem;
using qmrk::Quellmark;
using qmrk::Services;
namespace ui = qmrk::ui;

namespace {

using qmrk::testing::control;

using qmrk::testing::wait_until;

// Each test gets its own application object, built over a manual clock, manual timers, recorded
// dialogs and a test folder. Tests reach the widgets by object name through w() and the stored
// values through app_->form(), so both sides of a binding can be checked.
class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services stay in a member because some tests destroy this application and build another
    // over the same folder, clock and dialogs.
    services_ = qmrk::testing::seam_services(clock_, timers_, dialogs_, dir_);
    app_ = std::make_unique<Quellmark>(services_);
  }
  void TearDown() override {
    // The application goes while the clock, timers and dialogs it was given still exist. Events
    // still posted are then delivered here and not in the middle of the next test.
    app_.reset();
    QCoreApplication::processEvents();
  }
  // The pointer is not checked. Once run() has returned, window() is null, so w() must not be
  // called after it.
  ui::MainWindow& w() { return *app_->window(); }

  // The order of these members matters: dir_ is read from folder_ and timers_ is built on clock_,
  // so each must follow its source. app_ stands last and is therefore destroyed first.
  qmrk::testing::TestFolder folder_{"qmrk-window"};
  const fs::path dir_ = folder_.path();
  qmrk::testing::ManualClock clock_;
  qmrk::testing::ManualTimers timers_{clock_};
  qmrk::testing::RecordingDialogs dialogs_;
  Services services_;
  std::unique_ptr<Quellmark> app_;
};

TEST_F(AppWindow, StartsWithTheInitialTextsAndStates) {
  EXPECT_EQ(w().windowTitle(), "QMRK");
  EXPECT_EQ(w().minimumSize(), QSize(1024, 768));
  EXPECT_TRUE(w().isVisible());
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "");
  EXPECT_EQ(control<QLineEdit>(w(), "save_path_entry")->text(), "");
  EXPECT_EQ(control<QLineEdit>(w(), "screenshot_area_entry")->text(), "Click 'Set' to define area");
  EXPECT_EQ(control<QLineEdit>(w(), "monitor_area_entry")->text(), "Click 'Set' to define area");
  EXPECT_TRUE(control<QLineEdit>(w(), "screenshot_area_entry")->isReadOnly());
  EXPECT_TRUE(control<QLineEdit>(w(), "monitor_area_entry")->isReadOnly());
  // The slider counts in fractions of a percent, kSliderSteps to each one, so the 50% in the label
  // is 50 * kSliderSteps here.
  EXPECT_EQ(control<QSlider>(w(), "sensitivity_slider")->value(),
            50 * ui::MainWindow::kSliderSteps);
  EXPECT_EQ(control<QLabel>(w(), "sensitivity_label")->text(), "50%");
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "interval_entry")->text(), "1.0");
  EXPECT_FALSE(control<QCheckBox>(w(), "auto_stop_check")->isChecked());
  EXPECT_FALSE(control<QCheckBox>(w(), "auto_close_check")->isChecked());
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry")->text(), "60");
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: --:--:--");
  EXPECT_TRUE(control<QPushButton>(w(), "start_button")->isEnabled());
  // Nothing is running after the start, so the buttons that begin something are enabled, while
  // stop and pause are not.
  EXPECT_FALSE(control<QPushButton>(w(), "stop_button")->isEnabled());
  EXPECT_FALSE(control<QPushButton>(w(), "pause_button")->isEnabled());
  EXPECT_TRUE(control<QPushButton>(w(), "single_shot_button")->isEnabled());
  EXPECT_TRUE(control<QPushButton>(w(), "show_area_button")->isEnabled());
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "intermittent_seconds_entry")->text(), "5");
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "intermittent_minutes_entry")->text(), "10");
  EXPECT_TRUE(control<QPushButton>(w(), "start_intermittent_button")->isEnabled());
  EXPECT_FALSE(control<QPushButton>(w(), "stop_intermittent_button")->isEnabled());
  EXPECT_TRUE(control<QCheckBox>(w(), "ctrl_check")->isChecked());
  EXPECT_TRUE(control<QCheckBox>(w(), "alt_check")->isChecked());
  EXPECT_TRUE(control<QCheckBox>(w(), "shift_check")->isChecked());
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "key_entry")->text(), "C");
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+Alt+Shift+C");
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 0");
}

// Puts the compared parts of a font into one string, so that a failed check prints both fonts
// readably: Arial at 30 points, underlined, gives "Arial 30 underlined". Other attributes, such as
// italics, are not compared. A font sized in pixels would show -1, as pointSize() does.
std::string describe(const QFont& font) {
  return font.family().toStdString() + " " + std::to_string(font.pointSize()) +
         (font.bold() ? " bold" : "") + (font.underline() ? " underlined" : "");
}

// A family missing here gives the platform's UI font at the size asked for; an installed one
// is kept.
TEST(NamedFont, TakesThePlatformsUiFontWhereTheFamilyIsMissing) {
  // value(0) gives an empty string when the list has no families, which the next check turns into
  // a clear failure.
  const QString installed = QFontDatabase::families().value(0);
  ASSERT_FALSE(installed.isEmpty());
  const QFont ui_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  struct Case {
    QString family;
    int points;
    bool bold;
    QString expected_family;
  };
  // The upper-case row shows that case does not matter in finding an installed family, and that
  // the font keeps the spelling asked for. The last two rows show that size and weight survive the
  // change to the UI font.
  const Case cases[] = {
      {installed, 12, false, installed},
      {installed.toUpper(), 14, true, installed.toUpper()},
      {"No Such Family Anywhere", 9, false, ui_font.family()},
      {"No Such Family Anywhere", 24, true, ui_font.family()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family.toStdString());
    const QFont font = ui::named_font(c.family, c.points, c.bold);
    EXPECT_EQ(font.family(), c.expected_family);
    EXPECT_EQ(font.pointSize(), c.points);
    EXPECT_EQ(font.bold(), c.bold);
  }
  for (const char* family : {"Segoe UI", "Arial"}) {
    // Whether these two families exist depends on the machine, so the fallback is expected only
    // where one is missing.
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
      EXPECT_EQ(ui::named_font(family, 9).family(), ui_font.family()) << family;
    }
  }
}

// After the start's font pass at 1.0 every text of the window is in the pass font at 9 points,
// the counter, the link, the key entry and the check boxes included; the headings keep the
// section heading style.
TEST_F(AppWindow, AfterTheStartEveryTextIsInThePassFontAndTheHeadingsInTheirStyle) {
  // The expected font also comes from named_font, so the test holds with or without Segoe UI
  // installed: both sides fall back alike.
  const std::string pass_font = describe(ui::named_font("Segoe UI", 9));
  for (const ui::Section* section :
       {control<ui::Section>(w(), "Settings"), control<ui::Section>(w(), "Auto Capture"),
        control<ui::Section>(w(), "Intermittent Capture"),
        control<ui::Section>(w(), "Manual Screen Shot Key Setting")}) {
    EXPECT_EQ(describe(section->heading()->font()), describe(ui::named_font("Arial", 24, true)));
    EXPECT_EQ(section->heading()->palette().color(QPalette::WindowText), QColor("#1a237e"));
  }
  for (const QWidget* widget : std::initializer_list<const QWidget*>{
           control<QComboBox>(w(), "setting_combo"), control<QLineEdit>(w(), "key_entry"),
           control<QLabel>(w(), "captures_label"), control<QLabel>(w(), "link_label"),
           control<QLineEdit>(w(), "save_path_entry"), control<QPushButton>(w(), "start_button"),
           control<QCheckBox>(w(), "ctrl_check"), control<QCheckBox>(w(), "auto_close_check")}) {
    EXPECT_EQ(describe(widget->font()), pass_font) << widget->objectName().toStdString();
  }
  EXPECT_EQ(control<QLabel>(w(), "link_label")->palette().color(QPalette::WindowText),
            QColor("blue"));
  EXPECT_EQ(control<QLabel>(w(), "link_label")->cursor().shape(), Qt::PointingHandCursor);
}

// With a stored scale that cannot be used no pass runs, and the window shows the fonts it is
// built with.
TEST_F(AppWindow, WithAScaleThatCannotBeUsedTheBuiltFontsStay) {
  // SetUp has already started an application without this file. It is destroyed first, and a new
  // one is built once the settings are on disk. The temporary stream closes at the end of its
  // statement, so the file is complete before the new start.
  app_.reset();
  fs::create_directories(dir_ / "app" / "data");
  std::ofstream(dir_ / "app" / "data" / "settings.json") << R"({"__window_scale__": 0})";
  app_ = std::make_unique<Quellmark>(services_);
  struct Case {
    const QWidget* widget;
    int points;
    bool bold;
  };
  // These sizes differ from the 9 points of the font pass, so a pass that ran after all would fail
  // every row.
  const Case cases[] = {
      {control<QComboBox>(w(), "setting_combo"), 18, false},
      {control<QLineEdit>(w(), "key_entry"), 14, false},
      {control<QLabel>(w(), "captures_label"), 22, true},
      {control<QLabel>(w(), "link_label"), 30, false},
      {control<QLineEdit>(w(), "save_path_entry"), 12, false},
      {control<QPushButton>(w(), "start_button"), 12, false},
      {control<QCheckBox>(w(), "ctrl_check"), 12, false},
      {control<ui::Section>(w(), "Settings")->heading(), 24, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(c.widget->font()), describe(ui::named_font("Arial", c.points, c.bold)))
        << c.widget->objectName().toStdString();
  }
}

TEST_F(AppWindow, LinkLabelUnderlinesWhileHovered) {
  // sendEvent delivers the event before it returns, so the font can be checked at once without
  // moving a real pointer.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(control<QLabel>(w(), "link_label"), &enter);
  // Hovering sets the label's built font, Arial at 30 points, with an underline. It does not keep
  // the 9 points from the font pass, and leaving takes away only the underline.
  EXPECT_EQ(describe(control<QLabel>(w(), "link_label")->font()),
            describe(ui::named_font("Arial", 30)) + " underlined");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(control<QLabel>(w(), "link_label"), &leave);
  EXPECT_EQ(describe(control<QLabel>(w(), "link_label")->font()),
            describe(ui::named_font("Arial", 30)));
}

TEST_F(AppWindow, MenusHoldTheirEntriesInOrder) {
  QStringList menus;
  QStringList entries;
  for (QAction* menu_action : w().menuBar()->actions()) {
    menus << qmrk::testing::shown_text(*menu_action);
    for (QAction* entry : menu_action->menu()->actions()) {
      entries << (entry->isSeparator() ? QString("---") : qmrk::testing::shown_text(*entry));
    }
  }
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "View", "Settings", "Help"}));
  EXPECT_EQ(entries,
            (QStringList{"Save Settings", "Open Last Capture", "Export Captures as PDF\u2026",
                         "---", "Exit", "Reset Capture Count", "Show Areas", "Open Images Folder",
                         "New Setting", "Delete Setting", "---", "Start with the desktop session",
                         "Copy Machine Name", "About", "Visit Website"}));
}

// Buttons and menu entries name commands one way, in title case ("Same as Screenshot", "Open
// Last Capture"); check boxes and checkable entries read as statements, in sentence case.
TEST_F(AppWindow, ButtonsAndMenuEntriesReadInTitleCase) {
  const QStringList small_words{"a",  "an", "and", "as", "at",  "by", "for",
                                "in", "of", "on",  "or", "the", "to", "with"};
  const auto in_title_case = [&](const QString& text) {
    const QStringList words = text.split(' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
      const bool small = i > 0 && i + 1 < words.size() && small_words.contains(words[i]);
      if (words[i].front().isLower() && !small) return false;
    }
    return true;
  };
  int checked = 0;
  for (const QPushButton* button : w().findChildren<QPushButton*>()) {
    if (button->text().isEmpty()) continue;
    ++checked;
    EXPECT_TRUE(in_title_case(button->text()))
        << button->objectName().toStdString() << ": " << button->text().toStdString();
  }
  for (QAction* menu_action : w().menuBar()->actions()) {
    for (QAction* entry : menu_action->menu()->actions()) {
      if (entry->isSeparator() || entry->isCheckable()) continue;
      ++checked;
      EXPECT_TRUE(in_title_case(qmrk::testing::shown_text(*entry)))
          << qmrk::testing::shown_text(*entry).toStdString();
    }
  }
  EXPECT_GT(checked, 30);
}

TEST_F(AppWindow, EveryControlHasAnObjectNameAndItsTextAsAccessibleName) {
  const auto controls = w().findChildren<QWidget*>();
  int checked = 0;
  for (QWidget* control : controls) {
    // Labels count only when they have text, since an empty one has nothing to offer as a name.
    const bool is_control =
        qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
        qobject_cast<QComboBox*>(control) || qobject_cast<QSlider*>(control) ||
        (qobject_cast<QLabel*>(control) && !qobject_cast<QLabel*>(control)->text().isEmpty());
    // Names beginning with "qt_" belong to widgets that Qt makes for its own use.
    if (!is_control || control->parent() == nullptr || control->objectName().startsWith("qt_"))
      continue;
    // The line edit inside an editable combo box is Qt's own part of it and is covered by the
    // combo box.
    if (qobject_cast<QLineEdit*>(control) && qobject_cast<QComboBox*>(control->parent())) continue;
    ++checked;
    EXPECT_FALSE(control->objectName().isEmpty()) << control->metaObject()->className();
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(b->accessibleName(), b->text()) << b->objectName().toStdString();
    }
  }
  // Without this floor the loop would also pass if the search found few controls or none.
  EXPECT_GT(checked, 40);
  // An entry has no fixed text of its own, so its accessible name is the caption that describes
  // it.
  EXPECT_EQ(w().findChild<QLineEdit*>("interval_entry")->accessibleName(), "Min Interval (s):");
  EXPECT_EQ(w().findChild<QPushButton*>("set_monitor_area_button")->accessibleName(), "Set");
}

TEST_F(AppWindow, ControlsAndFormValuesStayInStepBothWays) {
  control<QLineEdit>(w(), "save_path_entry")->setText("/tmp/captures");
  EXPECT_EQ(app_->form().save_path_var.get(), "/tmp/captures");
  app_->form().interval_var.set("2.5");
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "interval_entry")->text(), "2.5");
  control<QCheckBox>(w(), "auto_close_check")->setChecked(true);
  EXPECT_TRUE(app_->form().auto_close_var.get());
  app_->form().shift_var.set(false);
  EXPECT_FALSE(control<QCheckBox>(w(), "shift_check")->isChecked());
  app_->form().screenshot_area_var.set("1,2,3,4");
  EXPECT_EQ(control<QLineEdit>(w(), "screenshot_area_entry")->text(), "1,2,3,4");
}

TEST_F(AppWindow, SensitivityLabelFollowsEveryWrite) {
  // The label cuts the fraction off and does not round: 37.9 gives "37%", not "38%".
  app_->form().sensitivity_var.set(37.9);
  EXPECT_EQ(control<QLabel>(w(), "sensitivity_label")->text(), "37%");
  control<QSlider>(w(), "sensitivity_slider")->setValue(80 * ui::MainWindow::kSliderSteps);
  EXPECT_EQ(app_->form().sensitivity(), 80);
  EXPECT_EQ(control<QLabel>(w(), "sensitivity_label")->text(), "80%");
  app_->form().sensitivity_var.set(12.0);
  EXPECT_EQ(control<QSlider>(w(), "sensitivity_slider")->value(),
            12 * ui::MainWindow::kSliderSteps);
}

TEST_F(AppWindow, GeometryTextReadsBackUnchangedUnderTheWindowManager) {
  // The form is width x height + x + y. A negative position keeps its plus sign, so x = -8 is
  // written "+-8".
  for (const std::string text : {"1100x800+30+40", "1024x768+200+100", "1100x800+-8+-8"}) {
    app_->restore_window_geometry(text);
    // The window manager applies a move or resize in its own time, so the text is polled until it
    // matches.
    EXPECT_TRUE(wait_until([&] { return app_->window_geometry_text() == text; }))
        << "asked " << text << ", window reports " << app_->window_geometry_text();
  }
  // The minimum size still applies.
  app_->restore_window_geometry("800x600+10+10");
  // Only the size is raised, from 800x600 to the minimum of 1024x768; the position 10,10 is taken
  // as asked.
  EXPECT_TRUE(wait_until([&] { return app_->window_geometry_text() == "1024x768+10+10"; }))
      << app_->window_geometry_text();
}

TEST_F(AppWindow, RefusedGeometryIsReportedAndChangesNothing) {
  const std::string before = app_->window_geometry_text();
  ::qmrk::testing::LogCapture logged;
  app_->restore_window_geometry("huge");
  const std::string out = logged.text();
  EXPECT_EQ(out.rfind("Error restoring window geometry: ", 0), 0u) << out;
  EXPECT_EQ(app_->window_geometry_text(), before);
}

TEST_F(AppWindow, ExitMenuAndCloseButtonEndTheRun) {
  for (const char* how : {"exit", "close"}) {
    // The first round uses the application from SetUp. A finished run leaves no window, so the
    // second round needs a new object.
    if (!app_) app_ = std::make_unique<Quellmark>(services_);
    // This is a real Qt timer, not one of the fixture's manual ones: it has to fire by itself
    // inside the event loop that run() starts. The lambda looks the window up only then.
    QTimer::singleShot(200, [&, how] {
      if (std::string(how) == "exit") {
        control<QAction>(w(), "exit_action")->trigger();
      } else {
        control<QPushButton>(w(), "close_button")->click();
      }
    });
    app_->run();  // returns only when the event loop has ended
    EXPECT_EQ(app_->window(), nullptr) << how;
    app_.reset();
  }
}

TEST_F(AppWindow, WindowManagerCloseEndsTheRun) {
  // Closing the QWindow reaches the program as a close event, without its own button or menu
  // entry.
  QTimer::singleShot(200, [&] { w().windowHandle()->close(); });
  app_->run();
  EXPECT_EQ(app_->window(), nullptr);
}

TEST_F(AppWindow, WindowIconIsTheProgramsOwnMarkAtEverySize) {
  // This build names no icon file beside the executable: the mark is built in.
  ASSERT_TRUE(qmrk::kWindowIconFile.empty());
  const QList<QSize> sizes = w().windowIcon().availableSizes();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  }
}

TEST(WindowIconFile, IsTakenFromTheApplicationDirectoryOrReportedMissing) {
  // The road of a build that names an icon file (Windows: app.ico beside QMRK.exe).
  qmrk::testing::TestFolder folder("qmrk-icon");
  const fs::path app_dir = folder.path() / "app";
  QWidget window;
  ::qmrk::testing::LogCapture logged;
  // The folder holds no icon yet, so the call must log exactly one line and leave the window
  // without an icon.
  qmrk::set_window_icon(window, app_dir, "app.ico");
  EXPECT_EQ(logged.text(), "Icon file not found at: " + (app_dir / "app.ico").string() + "\n");
  EXPECT_TRUE(window.windowIcon().availableSizes().isEmpty());

  fs::copy_file(fs::path(QMRK_SOURCE_DIR) / "resources" / "app.ico", app_dir / "app.ico");
  // The first report is dropped so that the next check sees only what the second call logs.
  logged.clear();
  qmrk::set_window_icon(window, app_dir, "app.ico");
  EXPECT_EQ(logged.text(), "");
  EXPECT_FALSE(window.windowIcon().availableSizes().isEmpty());
}

TEST_F(AppWindow, QtWorksInPhysicalPixels) {
  // If the factor of 1.5 set in main() took effect, the ratio would be 1.5 and the 1920x1080
  // screen would measure 1280x720.
  EXPECT_EQ(w().windowHandle()->devicePixelRatio(), 1.0);
  EXPECT_EQ(w().windowHandle()->screen()->geometry(), QRect(0, 0, 1920, 1080));
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own start: Qt told to scale by 1.5 must still give physical pixels.
  qputenv("QT_SCALE_FACTOR", "1.5");
  // Qt reads its scaling settings while the QApplication is constructed, so both the variable and
  // this call must come before it.
  qmrk::configure_physical_pixels();
  QApplication application(argc, argv);
  // Tests close and destroy windows again and again. With the default setting, closing the last
  // one could end an event loop by itself and hide whether the program ended it.
  application.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
