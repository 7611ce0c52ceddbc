// The application object in this process, its shortcut section worked with the real pointer
// and keyboard, and its system-wide hotkey pressed while another program's window has the
// keyboard focus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/quellmark.h"
#include "areas/desktop.h"
#include "support/app_fixture.h"
#include "support/controls.h"
#include "support/focused_x_window.h"
#include "support/folder_listing.h"
#include "support/log_capture.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"
#include "ui/char_width.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;

namespace {

using qmrk::testing::control;

using namespace std::chrono_literals;
using qmrk::testing::EventCounter;
using qmrk::testing::FocusedWindow;
using qmrk::testing::lines_of;
using qmrk::testing::png_files;
using qmrk::testing::press;
using qmrk::testing::spin_until;
using qmrk::testing::xdotool;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Seen by the "Key:" entry: the release of a key other than a modifier.
bool is_key_release(const QEvent& event) {
  if (event.type() != QEvent::KeyRelease) return false;
  const int key = static_cast<const QKeyEvent&>(event).key();
  return key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt &&
         key != Qt::Key_Meta;
}

// Answers every box after running the event loop once, as the nested loop of a real
// message box does while it waits for the user; remembers how deeply boxes were nested.
class NestingDialogs final : public qmrk::Dialogs {
 public:
  void error(const std::string& title, const std::string& text) override { show(title, text); }
  void warning(const std::string& title, const std::string& text) override { show(title, text); }
  void information(const std::string& title, const std::string& text) override {
    show(title, text);
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    show(title, text);
    return true;
  }

  std::vector<std::string> boxes;
  int deepest = 0;

 private:
  void show(const std::string& title, const std::string& text) {
    boxes.push_back(title + ": " + text);
    deepest = std::max(deepest, ++depth_);
    QCoreApplication::processEvents();
    --depth_;
  }
  int depth_ = 0;
};

class AppHotkey : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.clock = &clock_;
    services_.timers = &timers_;
  }
  void TearDown() override {
    releases_.reset();
    app_.reset();
    QCoreApplication::processEvents();
  }

  // Starts the application with no profile, its main window active, and the form ready for
  // single shots into a folder that does not exist yet.
  void start(bool with_areas = true) {
    ::qmrk::testing::LogCapture logged;
    // The clock moves on only once a saved pass's file is written, as it would in real time.
    timers_.set_after_each([this] {
      if (app_ && app_->window() != nullptr) {
        ASSERT_TRUE(qmrk::testing::wait_until([&] { return !app_->saving(); }));
      }
    });
    app_ = std::make_unique<qmrk::Quellmark>(services_);
    start_lines_ = lines_of(logged.text());
    releases_ = std::make_unique<EventCounter>(control<qmrk::ui::CharWidthEntry>(w(), "key_entry"),
                                               is_key_release);
    xdotool({"windowactivate", "--sync", QString::number(w().winId())});
    ASSERT_TRUE(spin_until([&] { return w().isActiveWindow(); }))
        << "the main window never got the focus";
    app_->form().save_path_var.set(shots().string());
    if (with_areas) {
      app_->form().screenshot_area_var.set("100,120,300,270");
      app_->form().monitor_area_var.set("100,120,300,270");
    }
  }

  qmrk::ui::MainWindow& w() { return *app_->window(); }
  // Gives the main window the focus back from the other program.
  void activate_main_window() {
    xdotool({"windowactivate", "--sync", QString::number(w().winId())});
    ASSERT_TRUE(spin_until([&] { return w().isActiveWindow(); }))
        << "the main window never got the focus";
  }
  fs::path shots() const { return folder_.path() / "shots" / "new"; }

  // A real click in the middle of a control of the main window.
  void click(QWidget* control) { qmrk::testing::click_control(*control); }
  void click_check_box(QCheckBox* box) {
    const bool before = box->isChecked();
    click(box);
    ASSERT_TRUE(spin_until([&] { return box->isChecked() != before; }))
        << box->objectName().toStdString();
  }

  // Real key strokes into the "Key:" entry; returns what the application printed meanwhile.
  // Each stroke names one key that is not a modifier, with or without modifiers (ctrl+a).
  std::vector<std::string> keys_into_entry(const QStringList& strokes) {
    // The window may have lost the focus to the other program without knowing it yet.
    activate_main_window();
    if (!control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->hasFocus())
      click(control<qmrk::ui::CharWidthEntry>(w(), "key_entry"));
    EXPECT_TRUE(spin_until(
        [&] { return control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->hasFocus(); }));
    const int wanted = releases_->count() + static_cast<int>(strokes.size());
    ::qmrk::testing::LogCapture logged;
    xdotool(QStringList{"key", "--clearmodifiers"} + strokes);
    EXPECT_TRUE(spin_until([&] { return releases_->count() >= wanted; }))
        << "the key releases never arrived";
    return lines_of(logged.text());
  }

  // Presses keys while the other program's window has the focus and returns what that
  // window received; the shots the keys asked for have been taken when it returns.
  std::vector<xcb_keysym_t> press_elsewhere(const std::string& keys, int shots_expected) {
    // What the application asked of the X server (giving up a keyboard grab) is sent when its
    // event loop next runs; the waits below run none.
    QCoreApplication::processEvents();
    other_.activate();
    press(keys);
    EXPECT_TRUE(spin_until([&] { return app_->capture_count() >= shots_expected; }))
        << "the hotkey took " << app_->capture_count() << " shots, " << shots_expected
        << " expected";
    const std::vector<xcb_keysym_t> received = other_.typed().keys;
    QCoreApplication::processEvents();
    EXPECT_EQ(app_->capture_count(), shots_expected);
    return received;
  }

  qmrk::testing::TestFolder folder_{"qmrk-e2e-hotkey"};
  qmrk::testing::ManualClock clock_;
  qmrk::testing::ManualTimers timers_{clock_};
  qmrk::testing::RecordingDialogs dialogs_;
  qmrk::Services services_ = folder_.services(dialogs_);
  FocusedWindow other_{"another program"};
  std::unique_ptr<qmrk::Quellmark> app_;
  std::unique_ptr<EventCounter> releases_;
  std::vector<std::string> start_lines_;
};

TEST_F(AppHotkey, OnlyShiftAndXMakeShiftXWhichShootsAndTheOldCombinationIsFree) {
  start();
  EXPECT_THAT(start_lines_, ::testing::Contains("Registered global hotkey: ctrl+alt+shift+c"));
  click_check_box(control<QCheckBox>(w(), "ctrl_check"));
  click_check_box(control<QCheckBox>(w(), "alt_check"));
  EXPECT_EQ(app_->current_shortcut(), "shift+c");
  const std::vector<std::string> printed = keys_into_entry({"ctrl+a", "x", "Return"});
  EXPECT_EQ(control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->text(), "x");
  EXPECT_THAT(printed, ::testing::Contains("Registered global hotkey: shift+x"));
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Shift+X");
  EXPECT_EQ(app_->current_shortcut(), "shift+x");

  EXPECT_THAT(press_elsewhere("shift+x", 1), IsEmpty());
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+c", 1), ElementsAre(XKB_KEY_c));
  EXPECT_THAT(press_elsewhere("x", 1), ElementsAre(XKB_KEY_x));
  EXPECT_THAT(png_files(shots()), ElementsAre("capture_20250302_140500_single.png"));
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

TEST_F(AppHotkey, EmptyingTheKeyEndsTheHotkeyAndTheLabelSaysNoneIsSet) {
  start();
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+c", 1), IsEmpty());
  keys_into_entry({"ctrl+a", "BackSpace"});
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+Alt+Shift+C")
      << "the entry is still being edited";
  keys_into_entry({"Return"});
  EXPECT_EQ(control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->text(), "");
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: none");
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->accessibleName(), "Current Shortcut: none");
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+c", 1), ElementsAre(XKB_KEY_c));
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

// Typing a key name goes through keys and names that are not the one meant ("F" on the way
// to "Foo", "h" and "ho" on the way to "home"): none of them is registered and no box is
// shown; the hotkey that works stays, named by the label, until the name is confirmed (Enter,
// or the entry left: even for another program's window).
TEST_F(AppHotkey, TypingAKeyNameRegistersNothingOnTheWayAndTheNamedKeyWhenConfirmed) {
  start();
  click_check_box(control<QCheckBox>(w(), "alt_check"));
  click_check_box(control<QCheckBox>(w(), "shift_check"));
  EXPECT_EQ(app_->current_shortcut(), "ctrl+c");
  std::vector<std::string> printed = keys_into_entry({"ctrl+a", "F", "o", "o"});
  EXPECT_THAT(printed, IsEmpty()) << "something was registered while the name was typed";
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+C");
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
  EXPECT_THAT(press_elsewhere("ctrl+f", 0), ElementsAre(XKB_KEY_f))
      << "a key typed on the way was taken from every program";
  // Leaving the window confirmed "Foo", which is no key: told once, and Ctrl+C still works.
  ASSERT_TRUE(spin_until([&] { return !dialogs_.boxes.empty(); }))
      << "the window never took in that it had lost the focus";
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, "Failed to register hotkey: unknown key name 'foo'");
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+C");
  EXPECT_THAT(press_elsewhere("ctrl+c", 1), IsEmpty());
  dialogs_.boxes.clear();

  app_->form().alt_var.set(true);
  app_->form().shift_var.set(true);
  printed = keys_into_entry({"ctrl+a", "h", "o", "m", "e"});
  EXPECT_THAT(printed, IsEmpty()) << "something was registered while the name was typed";
  EXPECT_EQ(control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->text(), "home");
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+C");
  printed = keys_into_entry({"Return"});
  EXPECT_THAT(printed, ElementsAre("Registered global hotkey: ctrl+alt+shift+home"));
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(),
            "Current Shortcut: Ctrl+Alt+Shift+HOME");
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+Home", 2), IsEmpty());
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+h", 2), ElementsAre(XKB_KEY_h));
  EXPECT_THAT(press_elsewhere("ctrl+c", 2), ElementsAre(XKB_KEY_c));
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

TEST_F(AppHotkey, AnUnknownKeyNameIsReportedOnceWhenConfirmedAndTheWorkingHotkeyStays) {
  start();
  keys_into_entry({"ctrl+a", "a", "b"});
  EXPECT_EQ(control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->text(), "ab");
  EXPECT_THAT(dialogs_.boxes, IsEmpty()) << "a box while typing";
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+Alt+Shift+C");

  keys_into_entry({"Return"});
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_EQ(dialogs_.boxes[0].text, "Failed to register hotkey: unknown key name 'ab'");
  // Keys that leave the text as it is, and leaving the entry, say nothing more.
  keys_into_entry({"End", "Home"});
  xdotool({"key", "Tab"});
  ASSERT_TRUE(
      spin_until([&] { return !control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->hasFocus(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+Alt+Shift+C");
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+a", 0), ElementsAre(XKB_KEY_a));
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+c", 1), IsEmpty());
}

// "Record" takes the next combination pressed, whatever the entry and the boxes held before,
// and only that one: the modifiers pressed on the way to it, and the registered combination
// itself, are taken in, not passed on.
TEST_F(AppHotkey, RecordTakesTheNextCombinationPressed) {
  start();
  auto* record = control<QPushButton>(w(), "record_button");
  EXPECT_EQ(record->accessibleName(), "Record");
  ASSERT_TRUE(qmrk::testing::wait_until_laid_out(*record));
  const QSize size = record->size();
  click(record);
  ASSERT_TRUE(spin_until([&] { return record->isChecked(); }));
  EXPECT_EQ(record->accessibleName(), record->text());
  ASSERT_TRUE(qmrk::testing::wait_until_laid_out(*record));
  EXPECT_EQ(record->width(), size.width()) << "the button changed its size with its text";
  EXPECT_EQ(record->height(), size.height());
  ::qmrk::testing::LogCapture logged;
  xdotool({"key", "ctrl+shift+F9"});
  ASSERT_TRUE(spin_until([&] { return !record->isChecked(); })) << "the keys never arrived";
  EXPECT_EQ(record->text(), "Record");
  EXPECT_EQ(control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->text(), "F9");
  EXPECT_TRUE(control<QCheckBox>(w(), "ctrl_check")->isChecked());
  EXPECT_FALSE(control<QCheckBox>(w(), "alt_check")->isChecked());
  EXPECT_TRUE(control<QCheckBox>(w(), "shift_check")->isChecked());
  EXPECT_THAT(lines_of(logged.text()), ElementsAre("Registered global hotkey: ctrl+shift+f9"))
      << "one registration, for the whole combination";
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+Shift+F9");
  EXPECT_THAT(press_elsewhere("ctrl+shift+F9", 1), IsEmpty());
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+c", 1), ElementsAre(XKB_KEY_c));

  // The combination that works now can be recorded again, as a letter.
  activate_main_window();
  click(record);
  ASSERT_TRUE(spin_until([&] { return record->isChecked(); }));
  xdotool({"key", "ctrl+alt+d"});
  ASSERT_TRUE(spin_until([&] { return !record->isChecked(); }));
  EXPECT_EQ(control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->text(), "D");
  EXPECT_EQ(app_->current_shortcut(), "ctrl+alt+d");

  // Escape alone ends the recording and changes nothing.
  click(record);
  ASSERT_TRUE(spin_until([&] { return record->isChecked(); }));
  xdotool({"key", "Escape"});
  ASSERT_TRUE(spin_until([&] { return !record->isChecked(); }));
  EXPECT_EQ(control<qmrk::ui::CharWidthEntry>(w(), "key_entry")->text(), "D");
  EXPECT_EQ(app_->current_shortcut(), "ctrl+alt+d");
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

TEST_F(AppHotkey, AKeyWithoutModifiersIsRefusedUnlessItTypesNothing) {
  start();
  app_->form().ctrl_var.set(false);
  app_->form().alt_var.set(false);
  app_->form().shift_var.set(false);
  app_->form().key_var.set("Return");
  app_->update_shortcut();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_EQ(dialogs_.boxes[0].text,
            "Failed to register hotkey: the hotkey 'return' has no Ctrl, Alt or Shift: the key "
            "alone would be taken from every program (only F1-F24, Print, Pause and Scroll Lock "
            "may stand alone)");
  // Enter still reaches every other program.
  EXPECT_THAT(press_elsewhere("Return", 0), ElementsAre(XKB_KEY_Return));

  // A function key types nothing: it may stand alone.
  app_->form().key_var.set("F8");
  app_->update_shortcut();
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(app_->current_shortcut(), "f8");
  EXPECT_THAT(press_elsewhere("F8", 1), IsEmpty());
}

TEST_F(AppHotkey, ACombinationAnotherProgramHoldsIsRefusedWithABoxAndAnotherWorks) {
  ASSERT_TRUE(other_.grab_ctrl_alt_shift_c(0));
  start();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_EQ(dialogs_.boxes[0].text,
            "Failed to register hotkey: ctrl+alt+shift+c is already taken by another program");
  EXPECT_EQ(control<QLabel>(w(), "shortcut_label")->text(), "Current Shortcut: Ctrl+Alt+Shift+C");
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+c", 0), ElementsAre(XKB_KEY_c))
      << "the other program's grab";

  click_check_box(control<QCheckBox>(w(), "ctrl_check"));
  EXPECT_EQ(app_->current_shortcut(), "alt+shift+c");
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_THAT(press_elsewhere("alt+shift+c", 1), IsEmpty());
  other_.ungrab_ctrl_alt_shift_c(0);
}

TEST_F(AppHotkey, TwoShotsInOneSecondMakeTheMissingFolderAndTwoFiles) {
  start();
  ASSERT_FALSE(fs::exists(shots()));
  ::qmrk::testing::LogCapture logged;
  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+c ctrl+alt+shift+c", 2), IsEmpty());
  const std::vector<std::string> printed = lines_of(logged.text());
  EXPECT_THAT(png_files(shots()), ElementsAre("capture_20250302_140500_single-1.png",
                                              "capture_20250302_140500_single.png"));
  EXPECT_THAT(printed,
              ::testing::Contains("Single shot captured: capture_20250302_140500_single.png"));
  EXPECT_THAT(printed,
              ::testing::Contains("Single shot captured: capture_20250302_140500_single-1.png"));
  EXPECT_THAT(printed, ::testing::Contains("Using scaled coordinates: [100, 120, 300, 270]"));
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 2");
}

TEST_F(AppHotkey, WithOnlyTheScreenshotAreaSetTheShotAsksForTheMonitorArea) {
  start(/*with_areas=*/false);
  app_->form().screenshot_area_var.set("100,120,300,270");
  press_elsewhere("ctrl+alt+shift+c", 0);
  ASSERT_TRUE(spin_until([&] { return !dialogs_.boxes.empty(); }));
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_EQ(dialogs_.boxes[0].text, "Please set the monitor area");
  EXPECT_THAT(png_files(shots()), IsEmpty());
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 0");
}

TEST_F(AppHotkey, AShotDuringAWatchLeavesTheWatchItsOwnReference) {
  start(/*with_areas=*/false);
  // The watched area shows the empty desktop; the saved area shows the main window, so a
  // reference taken from the wrong grab would differ from the next one at once.
  app_->form().monitor_area_var.set("1700,880,1900,1030");
  const QPoint corner = w().geometry().topLeft() + QPoint(10, 10);
  app_->form().screenshot_area_var.set(
      std::to_string(corner.x()) + "," + std::to_string(corner.y()) + "," +
      std::to_string(corner.x() + 200) + "," + std::to_string(corner.y() + 150));
  click(control<QPushButton>(w(), "start_button"));
  ASSERT_TRUE(spin_until([&] { return control<QPushButton>(w(), "stop_button")->isEnabled(); }));
  timers_.advance(1000ms);
  ASSERT_EQ(app_->capture_count(), 1);
  const qmrk::platform::RgbImage* reference = app_->capture_engine().previous_screenshot();
  ASSERT_NE(reference, nullptr);
  const qmrk::platform::RgbImage reference_copy = *reference;
  const double last_capture = app_->capture_engine().last_capture_time();

  EXPECT_THAT(press_elsewhere("ctrl+alt+shift+c", 2), IsEmpty());
  EXPECT_THAT(png_files(shots()),
              ElementsAre("capture_20250302_140500_0.png", "capture_20250302_140500_single.png"));
  EXPECT_EQ(app_->capture_engine().previous_screenshot(), reference);
  EXPECT_EQ(app_->capture_engine().previous_screenshot()->rgb, reference_copy.rgb);
  EXPECT_EQ(app_->capture_engine().last_capture_time(), last_capture);

  ::qmrk::testing::LogCapture logged;
  timers_.advance(1100ms);
  const std::vector<std::string> printed = lines_of(logged.text());
  EXPECT_THAT(printed, ::testing::Contains("Significant change detected: False"));
  EXPECT_EQ(app_->capture_count(), 2);
  // During a watch the counter is drawn once a second.
  EXPECT_EQ(control<QLabel>(w(), "captures_label")->text(), "Captures: 2");
  click(control<QPushButton>(w(), "stop_button"));
  EXPECT_TRUE(spin_until([&] { return control<QPushButton>(w(), "start_button")->isEnabled(); }));
}

TEST_F(AppHotkey, PressesWhileAShotsBoxIsOpenAreCountedAndIgnored) {
  NestingDialogs boxes;
  services_.dialogs = &boxes;
  start();
  app_->form().screenshot_area_var.set("100,120,300");
  // Fifty presses waiting for the event loop, posted as the hotkey service posts them.
  for (int press = 0; press < 50; ++press) {
    QMetaObject::invokeMethod(
        app_.get(), [this] { app_->take_single_shot(); }, Qt::QueuedConnection);
  }
  ::testing::internal::CaptureStdout();
  QCoreApplication::processEvents();
  const std::vector<std::string> printed = lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_THAT(boxes.boxes, ElementsAre("Error: Failed to take screenshot: expected 4 values, "
                                       "got 3 in area '100,120,300'"));
  EXPECT_EQ(boxes.deepest, 1);
  EXPECT_EQ(
      std::count_if(printed.begin(), printed.end(),
                    [](const std::string& line) {
                      return line.starts_with("Single shot ignored while its message box is open");
                    }),
      49);
  EXPECT_THAT(printed, ::testing::Contains(
                           "Single shot ignored while its message box is open (49 ignored)"));
  // Once the box is closed, the next press is a shot again, with a box of its own.
  ::testing::internal::CaptureStdout();
  app_->take_single_shot();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_THAT(png_files(shots()), IsEmpty());
}

TEST_F(AppHotkey, APressThatArrivesAfterTheWindowClosedTakesNoShot) {
  start();
  other_.activate();
  ::testing::internal::CaptureStdout();
  press("ctrl+alt+shift+c");
  // The press is on its way to the event loop; the run ends before the loop gets to it.
  control<QPushButton>(w(), "close_button")->click();
  ASSERT_EQ(app_->window(), nullptr);
  // Ending the program ends its hotkey service once that has handled every key it was sent,
  // this press among them; whatever the press left for the event loop then finds nothing.
  app_.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const std::vector<std::string> printed = lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_THAT(printed, ::testing::Not(::testing::Contains(::testing::StartsWith("Single shot"))));
  EXPECT_THAT(png_files(shots()), IsEmpty());
  EXPECT_THAT(dialogs_.boxes, IsEmpty());
}

}  // namespace
