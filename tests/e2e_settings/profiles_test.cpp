// Profiles through the main window's buttons, the combobox and the real New Setting dialog.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app_session.h"
#include "form_view.h"
#include "platform/global_hotkey.h"
#include "settings/settings_text.h"
#include "support/controls.h"
#include "support/json_field.h"
#include "support/log_capture.h"
#include "ui/main_window.h"
#include "ui/new_setting_dialog.h"
#include "ui/status_line.h"

namespace qmrk::testing {
namespace {

using namespace std::chrono_literals;

// Has no intermittent_seconds, so picking it must show the default 5. The number forms are mixed
// on purpose of comparison: 15 has to appear as "15" and 3.0 as "3.0".
const char* const kOfficeRecord = R"({
        "save_path": "/captures/office",
        "screenshot_area": "1,2,30,40",
        "monitor_area": "5,6,70,80",
        "sensitivity": 80,
        "min_interval": 0.5,
        "auto_stop_enabled": false,
        "auto_stop_minutes": 15,
        "auto_close": true,
        "intermittent_minutes": 3.0,
        "manual_capture_shortcut": {"ctrl": false, "alt": true, "shift": false, "key": "O"}
    })";

// Nearly everything is missing, which makes this the record that shows the form's defaults: slider
// 50, interval 1.0, stop after 60 and intermittent minutes 10. Its intermittent_seconds is stored
// as 5.0 and so differs in text from the default "5".
const char* const kWorkRecord = R"({
        "save_path": "/captures/work",
        "intermittent_seconds": 5.0,
        "manual_capture_shortcut": {"ctrl": true, "alt": false, "shift": true, "key": "W"}
    })";

// A full record with all 15 keys a save writes. Its values differ from the defaults, so a control
// that was not filled from it stands out in kHomeShown.
const char* const kHomeRecord = R"({
        "save_path": "/captures/home",
        "screenshot_area": "10,20,300,200",
        "monitor_area": "15,25,200,100",
        "sensitivity": 72,
        "min_interval": 2.5,
        "auto_stop_enabled": true,
        "auto_stop_minutes": 30.0,
        "auto_close": true,
        "intermittent_seconds": 7.5,
        "intermittent_minutes": 20,
        "window_x": 10,
        "window_y": 10,
        "window_width": 1024,
        "window_height": 768,
        "manual_capture_shortcut": {"ctrl": false, "alt": true, "shift": false, "key": "K"}
    })";

// What the form shows once Home is applied at start-up.
const FormView kHomeShown = {
    {"save_path", "/captures/home"},
    {"screenshot_area", "10,20,300,200"},
    {"monitor_area", "15,25,200,100"},
    {"sensitivity_slider", "72"},
    {"sensitivity_label", "72%"},
    {"interval", "2.5"},
    {"auto_stop", "ticked"},
    {"auto_stop_minutes", "30.0"},
    {"auto_close", "ticked"},
    {"intermittent_seconds", "7.5"},
    {"intermittent_minutes", "20"},
    {"ctrl", "clear"},
    {"alt", "ticked"},
    {"shift", "clear"},
    {"key", "K"},
    {"shortcut_label", "Current Shortcut: Alt+K"},
};

// The profiles text is pasted in as raw JSON members: it must hold at least one member and end
// without a comma. The name is not escaped, so it must not contain quotes or backslashes.
std::string settings_with(const std::string& last_selected, const std::string& profiles) {
  return "{\n    \"__last_selected__\": \"" + last_selected + "\",\n" + profiles + "\n}";
}

// Home (last selected), Office and Work, with two window keys before them.
std::string three_profiles() {
  // The order in the text matters: the combobox offers Home, Office, Work in this order, the Down
  // and Up keys walk along it, and Office is the first that remains once Home is deleted.
  return settings_with("Home",
                       std::string("    \"__window_x__\": 40,\n    \"__window_y__\": 30,\n") +
                           "    \"Home\": " + kHomeRecord + ",\n    \"Office\": " + kOfficeRecord +
                           ",\n    \"Work\": " + kWorkRecord);
}

// Whether another client of the display is kept from taking the combination.
bool held_by_someone(const std::string& combination) {
  // The probe is a second, separate set of hotkeys beside the application's. It tries to take the
  // combination itself, and a std::runtime_error from add is read as "already taken".
  const std::unique_ptr<platform::GlobalHotkeys> probe = platform::make_global_hotkeys();
  try {
    probe->add(combination, [] {});
  } catch (const std::runtime_error&) {
    return true;
  }
  // Given back at once, so that asking does not itself keep the combination from the application.
  probe->remove(combination);
  return false;
}

// The keys are sent one by one, so the entry handles them as typed input. Only ASCII text can be
// sent this way, and unlike type_into nothing checks here that the entry took all of it.
void type_into_entry(QLineEdit* entry, const QString& text) {
  entry->clear();
  QTest::keyClicks(entry, text);
}

// Picks the entry below or above the shown one with the keyboard, as a user does on the
// closed combobox.
void pick_with_keyboard(QComboBox* combo, Qt::Key key) { QTest::keyClick(combo, key); }

// Whether the box is an "Error" box whose text begins with prefix.
::testing::AssertionResult is_error_box(const RecordingDialogs::Box& box, std::string_view prefix) {
  // rfind with position 0 can match only at the very start, which makes it a "begins with" test. A
  // prefix is enough where the rest of the text depends on the error that was caught.
  if (box.kind == "error" && box.title == "Error" && box.text.rfind(prefix, 0) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << box.kind << " box \"" << box.title << "\": " << box.text;
}

// Adds nothing to AppSession but its own suite name, which SetUp puts into the folder name, as in
// "Profiles-DeleteAnsweredNoChangesNothing".
class Profiles : public AppSession {};

// The order of the two steps shows in "# Day". Trimming finds no space at the ends, and cleaning
// then drops the "#", which leaves " Day" with its leading space. Cleaning first would have given
// "Day". "  My Setting!" loses its spaces in the first step and the "!" in the second.
TEST_F(Profiles, NewNamesAreTrimmedThenCleaned) {
  struct Case {
    QString typed;
    std::string name;
    bool from_menu;  // Settings > New Setting instead of the button
  };
  const Case cases[] = {
      {"  My Setting!", "My Setting", false},
      {"# Day", " Day", false},
      {"Caf\u00e9-2_x", "Caf\u00e9-2_x", true},
  };
  start();
  // Grows with the cases, because all of them run in one session: after the third, the combobox
  // must offer all three names in the order they were created.
  QStringList offered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    bool closed = false;
    ASSERT_TRUE(click_new(
        [&](NewSettingDialog& dialog) {
          // The test library types ASCII only; other text goes in as a paste would.
          dialog.name_entry()->clear();
          dialog.name_entry()->insert(c.typed);
          click_ok(dialog);
          // Has to be read in here, since click_new rejects a dialog that is still open when this
          // returns.
          closed = !dialog.isVisible();
        },
        c.from_menu ? control<QAction>(w(), "new_setting_action") : nullptr));
    EXPECT_TRUE(closed);
    offered << QString::fromStdString(c.name);
    EXPECT_EQ(offered_names(), offered);
    EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText().toStdString(), c.name);
    const SettingsMap file = settings_json();
    EXPECT_EQ(json_field(file, "__last_selected__"), c.name);
    ASSERT_TRUE(file.contains(c.name));
    // Creating a profile ends with a full save, so the file has the complete record of 15 keys and
    // not just the short one a new profile begins with.
    EXPECT_EQ(keys_of(json_field(file, c.name)).size(), 15u);
  }
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(Profiles, RefusedNamesKeepTheDialogOpen) {
  start();
  // The name that the duplicate cases below run into.
  ASSERT_TRUE(create_profile("Office"));
  // The window keys are in the settings from the first recording on.
  advance(1000ms);
  ASSERT_TRUE(app().settings().contains("__window_x__"));
  // Taken after the profile was created and the clock advanced, so that any difference at the end
  // comes from the refused names.
  const std::string file_before = settings_bytes();

  struct Case {
    QString typed;
    const char* box;  // none: no box at all
  };
  // Names that are blank after trimming are refused silently, while "!!!?#" becomes empty only
  // through cleaning and gets a box. The duplicate check sees the finished name, so "  Office! "
  // collides with Office. It looks at all settings keys and not only at profiles, which is why
  // "__window_x__" is taken too.
  const Case cases[] = {
      {"    ", nullptr},
      {"", nullptr},
      {"!!!?#", "Setting name must contain valid characters"},
      {"Office", "A setting with this name already exists!"},
      {"  Office! ", "A setting with this name already exists!"},
      {"__window_x__", "A setting with this name already exists!"},
  };
  bool cancelled = false;
  ASSERT_TRUE(click_new([&](NewSettingDialog& dialog) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed.toStdString());
      // Cleared for each name, so that the count of one box below belongs to this name alone.
      dialogs_.boxes.clear();
      type_into(dialog, c.typed);
      click_ok(dialog);
      // Besides being the point of the test, this is what lets the next case type into the same
      // dialog.
      EXPECT_TRUE(dialog.isVisible());
      if (c.box == nullptr) {
        EXPECT_TRUE(dialogs_.boxes.empty());
      } else {
        ASSERT_EQ(dialogs_.boxes.size(), 1u);
        EXPECT_TRUE(is_error_box(dialogs_.boxes[0], c.box));
        EXPECT_EQ(dialogs_.boxes[0].text, c.box);
      }
    }
    // Uses the dialog's own button, so that cancelled tells of that and not of the reject
    // click_new falls back on.
    QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
    cancelled = !dialog.isVisible();
  }));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(offered_names(), QStringList{"Office"});
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Office");
  EXPECT_EQ(settings_bytes(), file_before);
  // A record stored under this name would have turned the number into an object.
  EXPECT_EQ(json_field(app().settings().map(), "__window_x__").type(),
            SettingsMap::value_t::number_integer);
}

TEST_F(Profiles, ADoubleUnderscoreNameIsWrittenButNeverOffered) {
  start();
  ASSERT_TRUE(create_profile("Home"));
  ASSERT_TRUE(create_profile("__extra__"));
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(offered_names(), QStringList{"Home"});
  // Current though not offered: the combobox still names it.
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->placeholderText(), "__extra__");
  // With no entry selected, an index of -1, the combobox shows its placeholder text, which is how
  // the name can appear without being offered.
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentIndex(), -1);
  SettingsMap file = settings_json();
  EXPECT_EQ(json_field(file, "__last_selected__"), "__extra__");
  ASSERT_TRUE(file.contains("__extra__"));
  EXPECT_EQ(keys_of(json_field(file, "__extra__")).size(), 15u);

  // The file names "__extra__" as last selected, but it is not among the offered names, so the new
  // run settles on Home. The record itself must survive the restart.
  restart();
  EXPECT_EQ(offered_names(), QStringList{"Home"});
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Home");
  EXPECT_TRUE(app().settings().contains("__extra__"));
  file = settings_json();
  EXPECT_TRUE(file.contains("__extra__"));
}

TEST_F(Profiles, TextThatIsNoNumberAtNew) {
  // Min Interval and Stop after are read for the short record of a new profile: nothing is
  // created. The intermittent entries are read by the save that follows: the profile exists
  // but the file does not have it.
  struct Case {
    const char* entry;
    bool created;
  };
  const Case cases[] = {
      {"interval_entry", false},
      {"auto_stop_minutes_entry", false},
      {"intermittent_seconds_entry", true},
      {"intermittent_minutes_entry", true},
  };
  // Written once for all four cases. Each must leave the file as it was, which the byte comparison
  // in the loop checks, so the next start finds the same settings.
  write_settings(settings_with("Home", std::string("    \"Home\": ") + kWorkRecord));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    start();
    dialogs_.boxes.clear();
    const std::string file_before = settings_bytes();
    // Looked up as QLineEdit, the base class, because the entries are CharWidthEntry objects and
    // only their names vary here.
    type_into_entry(w().findChild<QLineEdit*>(c.entry), "abc");
    bool closed = false;
    // Set up after start, so that the error text read below comes from the attempt to create the
    // profile and not from start-up.
    const LogCapture logged;
    const Lines printed = printed_lines([&] {
      // A failed ASSERT inside a lambda leaves only the lambda. The test then goes on, and closed,
      // still false, reports the failure a second time below.
      ASSERT_TRUE(click_new([&](NewSettingDialog& dialog) {
        type_into(dialog, "Office");
        click_ok(dialog);
        closed = !dialog.isVisible();
      }));
    });
    const std::string errors = logged.text(/*error_stream=*/true);
    // The dialog has done its part once the name is accepted, so it closes in all four cases,
    // whether or not the profile comes into being.
    EXPECT_TRUE(closed);
    EXPECT_EQ(settings_bytes(), file_before);
    // Here the profile is in the combobox and current, but the save after it failed: the user gets
    // a box and the file still lacks Office.
    if (c.created) {
      ASSERT_EQ(dialogs_.boxes.size(), 1u);
      EXPECT_TRUE(is_error_box(dialogs_.boxes[0], "Failed to save setting: "));
      EXPECT_EQ(offered_names(), (QStringList{"Home", "Office"}));
      EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Office");
      EXPECT_TRUE(has_line_starting(printed, "Error saving setting: "));
      EXPECT_TRUE(has_line(printed, "New setting created: Office"));
    } else {
      // A failure before the profile exists shows no box; it is reported only on the error stream.
      EXPECT_TRUE(dialogs_.boxes.empty());
      EXPECT_EQ(offered_names(), QStringList{"Home"});
      EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Home");
      EXPECT_FALSE(app().settings().contains("Office"));
      EXPECT_FALSE(has_line(printed, "New setting created: Office"));
      EXPECT_NE(errors.find("Error creating setting: "), std::string::npos) << errors;
    }
    // Ends this run without the close button, so no closing save takes place before the next case
    // starts.
    stop();
  }
}

TEST_F(Profiles, SaveWithNoCurrentProfileTouchesNothing) {
  start();
  advance(1000ms);  // the window keys are in the settings now, so a write would show
  const std::string bytes = settings_bytes();
  ASSERT_EQ(bytes, "{}");
  // Compared as well as the bytes, because a rewrite with the same content would leave the bytes
  // equal.
  const auto time = fs::last_write_time(settings_path());
  ASSERT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "");
  // Save and delete are each tried through their button and their menu entry, and none of the four
  // may print, ask or write without a current profile.
  const Lines printed = printed_lines([&] {
    QTest::mouseClick(control<QPushButton>(w(), "save_button"), Qt::LeftButton);
    control<QAction>(w(), "save_settings_action")->trigger();
    QTest::mouseClick(control<QPushButton>(w(), "delete_button"), Qt::LeftButton);
    control<QAction>(w(), "delete_setting_action")->trigger();
  });
  // printed.front() is evaluated only when the check fails, and then there is at least one line,
  // so it is never called on an empty vector.
  EXPECT_TRUE(printed.empty()) << printed.front();
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(settings_bytes(), bytes);
  EXPECT_EQ(fs::last_write_time(settings_path()), time);
}

TEST_F(Profiles, DeletingTheOnlyProfileKeepsTheFormAndTheReservedKeys) {
  // "__own__" is a double-underscore key other than the window keys and __last_selected__, and
  // holds an array. It stands for keys that a delete has to carry over untouched.
  write_settings(settings_with("Home", std::string("    \"__window_x__\": 40,\n"
                                                   "    \"__window_y__\": 30,\n"
                                                   "    \"__own__\": [1, 2],\n"
                                                   "    \"Home\": ") +
                                           kHomeRecord));
  start();
  ASSERT_EQ(form_view(w()), kHomeShown);
  const Lines printed = click(control<QPushButton>(w(), "delete_button"));
  // No answer was queued for the question, and the delete goes ahead: the recording dialogs count
  // that as a yes. Only a refusal needs a queued answer.
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "question");
  EXPECT_EQ(dialogs_.boxes[0].title, "Confirm Delete");
  EXPECT_EQ(dialogs_.boxes[0].text, "Are you sure you want to delete the setting 'Home'?");
  EXPECT_TRUE(has_line(printed, "Deleted setting: Home"));
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->count(), 0);
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "");
  // With no profile left to apply, the form is not reset and goes on showing Home's values.
  EXPECT_EQ(form_view(w()), kHomeShown);
  const SettingsMap file = settings_json();
  EXPECT_EQ(keys_of(file), (std::vector<std::string>{"__last_selected__", "__window_x__",
                                                     "__window_y__", "__own__"}));
  // Still names the deleted profile, because the delete takes out only the profile's own key.
  EXPECT_EQ(json_field(file, "__last_selected__"), "Home");
  EXPECT_EQ(json_field(file, "__own__"), SettingsMap::parse("[1, 2]"));
}

TEST_F(Profiles, DeletingOneOfSeveralAppliesTheFirstThatRemains) {
  write_settings(three_profiles());
  start();
  ASSERT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Home");
  // Makes sure that Home's shortcut was really taken at start-up; without this, finding it free at
  // the end would prove nothing.
  ASSERT_TRUE(held_by_someone("alt+k"));
  const Lines printed = click(control<QPushButton>(w(), "delete_button"));
  EXPECT_TRUE(has_line(printed, "Loaded setting: Office"));
  EXPECT_TRUE(has_line(printed, "Deleted setting: Home"));
  EXPECT_EQ(offered_names(), (QStringList{"Office", "Work"}));
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Office");
  // The whole form is compared, so a value left over from Home would show. Office has no
  // intermittent_seconds, and the entry must read the default "5" and not Home's "7.5".
  const FormView office = {
      {"save_path", "/captures/office"},
      {"screenshot_area", "1,2,30,40"},
      {"monitor_area", "5,6,70,80"},
      {"sensitivity_slider", "80"},
      {"sensitivity_label", "80%"},
      {"interval", "0.5"},
      {"auto_stop", "clear"},
      {"auto_stop_minutes", "15"},
      {"auto_close", "ticked"},  // picking leaves auto-close as it was
      {"intermittent_seconds", "5"},
      {"intermittent_minutes", "3.0"},
      {"ctrl", "clear"},
      {"alt", "ticked"},
      {"shift", "clear"},
      {"key", "O"},
      {"shortcut_label", "Current Shortcut: Alt+O"},
  };
  EXPECT_EQ(form_view(w()), office);
  EXPECT_EQ(app().current_shortcut(), "alt+o");
  // The two probes belong together: applying Office must take its combination and also release the
  // one Home held.
  EXPECT_TRUE(held_by_someone("alt+o"));
  EXPECT_FALSE(held_by_someone("alt+k"));
  const SettingsMap file = settings_json();
  EXPECT_EQ(keys_of(file), (std::vector<std::string>{"__last_selected__", "__window_x__",
                                                     "__window_y__", "Office", "Work"}));
  EXPECT_EQ(json_field(file, "__last_selected__"),
            "Home");  // the map as held, until the next full write
}

TEST_F(Profiles, DeleteAnsweredNoChangesNothing) {
  write_settings(three_profiles());
  start();
  const std::string bytes = settings_bytes();
  const auto time = fs::last_write_time(settings_path());
  const FormView shown = form_view(w());
  // One refusal is queued before the loop and one more after each pass, so each question finds its
  // own. With the queue empty, the second delete would be answered yes and would remove Home.
  dialogs_.answers.push_back(false);
  // The button and the menu entry are separate ways to the same question, and both have to respect
  // the answer.
  for (const auto& remove :
       {std::function<void()>([&] { click(control<QPushButton>(w(), "delete_button")); }),
        std::function<void()>(
            [&] { control<QAction>(w(), "delete_setting_action")->trigger(); })}) {
    remove();
    EXPECT_EQ(dialogs_.boxes.back().title, "Confirm Delete");
    dialogs_.answers.push_back(false);
  }
  // One question for each way, and no further box after a refusal.
  EXPECT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(offered_names(), (QStringList{"Home", "Office", "Work"}));
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Home");
  EXPECT_TRUE(app().settings().contains("Home"));
  EXPECT_EQ(form_view(w()), shown);
  EXPECT_EQ(settings_bytes(), bytes);
  EXPECT_EQ(fs::last_write_time(settings_path()), time);
}

TEST_F(Profiles, PickingAProfileAppliesItWithoutSavingTheOneBefore) {
  write_settings(three_profiles());
  start();
  const std::string bytes = settings_bytes();
  // A copy of the record as held in memory. It is compared at the end, because an edit of Home
  // could be taken into the map without reaching the file.
  const SettingsMap home_before = app().settings().record("Home");
  // Unsaved edits of Home, which picking another profile overwrites.
  type_into_entry(control<QLineEdit>(w(), "save_path_entry"), "/edited");
  type_into_entry(control<ui::CharWidthEntry>(w(), "interval_entry"), "9");

  struct Pick {
    Qt::Key key;
    const char* name;
    FormView shown;  // the controls to compare
  };
  // The picks walk Down to Office, Down to Work and Up to Office again. The intermittent seconds
  // then read "5", "5.0" and "5": Work stores the number and Office lacks it, so a value kept from
  // the profile before would show on the way back.
  const Pick picks[] = {
      {Qt::Key_Down,
       "Office",
       {{"save_path", "/captures/office"},
        {"sensitivity_slider", "80"},
        {"sensitivity_label", "80%"},
        {"interval", "0.5"},
        {"auto_stop_minutes", "15"},
        {"intermittent_seconds", "5"},  // missing: the default
        {"intermittent_minutes", "3.0"},
        {"shortcut_label", "Current Shortcut: Alt+O"}}},
      {Qt::Key_Down,
       "Work",
       {{"save_path", "/captures/work"},
        {"screenshot_area", "Click 'Set' to define area"},
        {"monitor_area", "Click 'Set' to define area"},
        {"sensitivity_slider", "50"},  // missing: the default
        {"sensitivity_label", "50%"},
        {"interval", "1.0"},
        {"auto_stop_minutes", "60"},
        {"intermittent_seconds", "5.0"},  // as stored
        {"intermittent_minutes", "10"},
        {"shortcut_label", "Current Shortcut: Ctrl+Shift+W"}}},
      {Qt::Key_Up, "Office", {{"save_path", "/captures/office"}, {"intermittent_seconds", "5"}}},
  };
  for (const Pick& pick : picks) {
    SCOPED_TRACE(pick.name);
    const Lines printed = printed_lines(
        [&] { pick_with_keyboard(control<QComboBox>(w(), "setting_combo"), pick.key); });
    EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText().toStdString(), pick.name);
    EXPECT_TRUE(has_line(printed, std::string("Loaded setting: ") + pick.name));
    const FormView all = form_view(w());
    // The loop variable control hides the helper of that name inside this loop. Only the listed
    // names are compared, and at() throws for a name the form view does not have.
    for (const auto& [control, text] : pick.shown) EXPECT_EQ(all.at(control), text) << control;
  }
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(app().settings().record("Home"), home_before);
  // Picking writes nothing at all, so even __last_selected__ in the file still says Home.
  EXPECT_EQ(settings_bytes(), bytes);
}

// A hand-edited member of the wrong kind costs that member only: the others reach the form, the
// user is told which member was wrong and what replaced it, and the file is backed up before
// it is written over.
TEST_F(Profiles, AMemberOfTheWrongKindCostsOnlyThatMemberAndTheFileIsBackedUpFirst) {
  write_settings(settings_with(
      "Home", std::string("    \"Home\": ") + kHomeRecord +
                  ",\n    \"Broken\": {\"save_path\": \"/captures/broken\", \"sensitivity\": 33, "
                  "\"min_interval\": 4.0, \"manual_capture_shortcut\": \"Alt+B\", "
                  "\"intermittent_seconds\": 9.0}"));
  const std::string original = settings_bytes();
  start();
  const Lines printed = printed_lines(
      [&] { pick_with_keyboard(control<QComboBox>(w(), "setting_combo"), Qt::Key_Down); });
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Broken");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "warning");
  EXPECT_NE(dialogs_.boxes[0].text.find("member \"manual_capture_shortcut\" of the setting is a "
                                        "string, not an object: every member takes its default"),
            std::string::npos)
      << dialogs_.boxes[0].text;
  EXPECT_TRUE(has_line(printed, "Loaded setting: Broken"));
  FormView expected = kHomeShown;
  expected["save_path"] = "/captures/broken";
  expected["screenshot_area"] = expected["monitor_area"] = "Click 'Set' to define area";
  expected["sensitivity_slider"] = "33";
  expected["sensitivity_label"] = "33%";
  expected["interval"] = "4.0";
  expected["auto_stop"] = "clear";
  expected["auto_stop_minutes"] = "60";
  expected["intermittent_seconds"] = "9.0";
  expected["intermittent_minutes"] = "10";
  expected["ctrl"] = expected["alt"] = expected["shift"] = "ticked";
  expected["key"] = "C";
  expected["shortcut_label"] = "Current Shortcut: Ctrl+Alt+Shift+C";
  EXPECT_EQ(form_view(w()), expected);

  const Lines saved = click(control<QPushButton>(w(), "save_button"));
  EXPECT_TRUE(has_line_starting(saved,
                                "Backed up the settings file before writing over what did "
                                "not load cleanly: "));
  EXPECT_EQ(read_bytes(settings_path().string() + ".bak"), original);
  EXPECT_EQ(json_field(settings_json(), "Broken", "min_interval"), 4.0);
  EXPECT_EQ(json_field(settings_json(), "Broken", "intermittent_seconds"), 9.0);
  // Backed up once: the next save writes over what this run wrote itself.
  click(control<QPushButton>(w(), "save_button"));
  EXPECT_FALSE(fs::exists(settings_path().string() + ".bak.1"));
}

// The same at start-up: the profile's good members are all restored, and closing at once
// keeps them (the interval, auto-stop, ignored areas, tolerance and own threshold), with the
// file as it was in a backup.
TEST_F(Profiles, AWrongMemberAtStartUpLosesNothingWhenClosingAtOnce) {
  write_settings(
      settings_with("Work", R"(    "Work": {"save_path": "/captures/work", "sensitivity": "80",
        "min_interval": 3.0, "auto_stop_enabled": true, "auto_stop_minutes": 45.0,
        "ignore_areas": ["5,5,50,50"], "pixel_tolerance": 25, "min_changed_percent": 2.5})"));
  const std::string original = settings_bytes();
  start();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_NE(dialogs_.boxes[0].text.find("member \"sensitivity\" of the setting is a string, "
                                        "expected a number: using 50"),
            std::string::npos)
      << dialogs_.boxes[0].text;
  close_with_button();
  EXPECT_EQ(read_bytes(settings_path().string() + ".bak"), original);
  const SettingsMap file = settings_json();
  EXPECT_EQ(json_field(file, "Work", "min_interval"), 3.0);
  EXPECT_EQ(json_field(file, "Work", "auto_stop_enabled"), true);
  EXPECT_EQ(json_field(file, "Work", "auto_stop_minutes"), 45.0);
  EXPECT_EQ(json_field(file, "Work", "ignore_areas"), SettingsMap::parse(R"(["5,5,50,50"])"));
  EXPECT_EQ(json_field(file, "Work", "pixel_tolerance"), 25);
  EXPECT_EQ(json_field(file, "Work", "min_changed_percent"), 2.5);
  EXPECT_EQ(json_field(file, "Work", "sensitivity"), 50);
}

// A hand-edited file that gives a profile twice, and a member twice inside the one used: the
// window shows the later ones, as it always did, one box says which names were given twice, and
// closing at once writes every member back; the next start shows and tells the same.
TEST_F(Profiles, ANameGivenTwiceIsUsedAsBeforeAndClosingKeepsBothMembers) {
  write_settings(settings_with("Home", std::string("    \"Home\": {\"sensitivity\": 11},\n") +
                                           "    \"Work\": " + kWorkRecord + ",\n    \"Home\": " +
                                           R"({"sensitivity": 12, "save_path": "/captures/home",
        "sensitivity": 72})"));
  const std::string original = settings_bytes();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the first start" : "after closing");
    if (run == 0) {
      start();
    } else {
      restart();
    }
    EXPECT_EQ(offered_names(), (QStringList{"Home", "Work"}));
    EXPECT_EQ(form_view(w())["sensitivity_slider"], "72");
    EXPECT_EQ(form_view(w())["save_path"], "/captures/home");
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].kind, "warning");
    for (const char* told : {"\"Home\" is given twice: the later one is used",
                             "\"sensitivity\" is given twice in \"Home\": the later one is used"}) {
      EXPECT_NE(dialogs_.boxes[0].text.find(told), std::string::npos) << dialogs_.boxes[0].text;
    }
    dialogs_.boxes.clear();
    close_with_button();
    const std::vector<SettingsMap> homes = members_named(settings_json(), "Home");
    ASSERT_EQ(homes.size(), 2u) << settings_bytes();
    EXPECT_EQ(homes[0], SettingsMap::parse(R"({"sensitivity": 11})"));
    EXPECT_EQ(members_named(homes[1], "sensitivity"), (std::vector<SettingsMap>{12, 72}));
    EXPECT_EQ(read_bytes(settings_path().string() + ".bak"), original);
  }
  EXPECT_FALSE(fs::exists(settings_path().string() + ".bak.1"));
}

TEST_F(Profiles, StartUpAppliesTheLastSelectedProfileBeforeTheWindowShows) {
  // At the moment the main window first shows: the shortcut label and the hotkey.
  class FirstShow : public QObject {
   public:
    // Installed on the application, this sees the events of all its objects before they do, hence
    // the tests for the window's type and the Show event. Returning false lets the event go on to
    // its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* window = qobject_cast<ui::MainWindow*>(watched);
      // Only the first Show counts; a later one would overwrite the state that the test is about.
      if (window != nullptr && event->type() == QEvent::Show && !seen) {
        seen = true;
        label = control<QLabel>(*window, "shortcut_label")->text().toStdString();
        hotkey_held = held_by_someone("alt+k");
      }
      return false;
    }
    bool seen = false;
    std::string label;
    bool hotkey_held = false;
  } first_show;

  // Home is last in the file but named as last selected, so applying simply the first profile
  // would show Office's Alt+O and fail.
  write_settings(settings_with(
      "Home", std::string("    \"Office\": ") + kOfficeRecord + ",\n    \"Home\": " + kHomeRecord));
  // Must come before start, because the window is built and shown inside it.
  qApp->installEventFilter(&first_show);
  const Lines printed = start();
  qApp->removeEventFilter(&first_show);
  // Without a Show event the label and the flag would hold only their initial values, so the
  // checks after this would say nothing.
  ASSERT_TRUE(first_show.seen);
  EXPECT_EQ(first_show.label, "Current Shortcut: Alt+K");
  EXPECT_TRUE(first_show.hotkey_held);
  EXPECT_TRUE(has_line(printed, "Registered global hotkey: alt+k"));
  EXPECT_TRUE(has_line(printed, "Loaded setting: Home"));
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Home");
  EXPECT_EQ(form_view(w()), kHomeShown);
  EXPECT_TRUE(dialogs_.boxes.empty());

  // "Enable" is ticked, yet no countdown runs before capture starts.
  advance(2500ms);
  EXPECT_FALSE(app().capture_controllers().countdown.countdown_active());
  EXPECT_EQ(control<QLabel>(w(), "countdown_label")->text(), "Time left: --:--:--");
  EXPECT_TRUE(control<QPushButton>(w(), "start_button")->isEnabled());
  EXPECT_FALSE(control<QPushButton>(w(), "stop_button")->isEnabled());
}

TEST_F(Profiles, ClosingAtOnceKeepsTheStoredShortcut) {
  write_settings(settings_with("Home", std::string("    \"Home\": ") + kHomeRecord));
  start();
  // Closing saves what the form shows. If Home had not been applied to the form by then, this save
  // would replace the stored shortcut, path and times with the form's defaults.
  close_with_button();
  const SettingsMap file = settings_json();
  EXPECT_EQ(json_field(file, "Home", "manual_capture_shortcut"),
            SettingsMap::parse(R"({"ctrl": false, "alt": true, "shift": false, "key": "K"})"));
  EXPECT_EQ(json_field(file, "Home", "save_path"), "/captures/home");
  EXPECT_EQ(json_field(file, "Home", "auto_close"), true);
  EXPECT_EQ(json_field(file, "Home", "intermittent_seconds"), 7.5);
}

TEST_F(Profiles, ClosingWritesTheFullRecordWithTheCurrentNameFirst) {
  write_settings(settings_with(
      "Home", std::string("    \"Home\": ") + kHomeRecord + ",\n    \"Office\": " + kOfficeRecord));
  start();
  // Home was applied at start-up and Office is picked over it, so the record saved at the end
  // mixes Office's stored values, the edits below and the auto-close state left from Home.
  pick_with_keyboard(control<QComboBox>(w(), "setting_combo"), Qt::Key_Down);
  ASSERT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Office");
  type_into_entry(control<QLineEdit>(w(), "save_path_entry"), "/captures/new");
  type_into_entry(control<ui::CharWidthEntry>(w(), "interval_entry"), "2");
  type_into_entry(control<ui::CharWidthEntry>(w(), "intermittent_seconds_entry"), "6");
  // The slider counts in steps of a fraction of a percent, so 64 percent is 64 * kSliderSteps; the
  // file must then hold 64 again.
  control<QSlider>(w(), "sensitivity_slider")->setValue(64 * ui::MainWindow::kSliderSteps);
  QTest::mouseClick(control<QCheckBox>(w(), "shift_check"), Qt::LeftButton);
  // Typed in lower case on purpose of the check below, which expects the stored key to be "Q".
  type_into_entry(control<ui::CharWidthEntry>(w(), "key_entry"), "q");
  // Lets the settling timers fire, so that the window's place and size are recorded before they
  // are compared with the file.
  advance(1000ms);
  // Taken before closing, because the application has no window any more once its run has ended.
  const std::string geometry = app().window_geometry_text();
  const Lines printed = close_with_button();
  EXPECT_TRUE(has_line(printed, "Saved setting: Office"));

  const SettingsMap file = settings_json();
  // The order of the keys is checked too: the current name and the scale lead, the profiles keep
  // their order from the file, and the window keys follow.
  EXPECT_EQ(keys_of(file),
            (std::vector<std::string>{"__last_selected__", "__window_scale__", "Home", "Office",
                                      "__window_x__", "__window_y__", "__window_width__",
                                      "__window_height__", "__window_geometry__"}));
  EXPECT_EQ(json_field(file, "__last_selected__"), "Office");
  EXPECT_EQ(json_field(file, "__window_scale__"), 1.0);
  EXPECT_EQ(json_field(file, "__window_geometry__"), geometry);
  const SettingsMap office = json_field(file, "Office");
  // Office came without intermittent_seconds and the four window keys. The save fills them in, and
  // all 15 keys appear in this fixed order.
  EXPECT_EQ(keys_of(office),
            (std::vector<std::string>{"save_path", "screenshot_area", "monitor_area", "sensitivity",
                                      "min_interval", "auto_stop_enabled", "auto_stop_minutes",
                                      "auto_close", "intermittent_seconds", "intermittent_minutes",
                                      "window_x", "window_y", "window_width", "window_height",
                                      "manual_capture_shortcut"}));
  EXPECT_EQ(json_field(office, "save_path"), "/captures/new");
  EXPECT_EQ(json_field(office, "screenshot_area"), "1,2,30,40");
  EXPECT_EQ(json_field(office, "sensitivity"), 64);
  // The type needs its own check, since comparing the values would also accept an integer: the
  // typed "2" has to be written as 2.0.
  EXPECT_EQ(json_field(office, "min_interval").type(), SettingsMap::value_t::number_float);
  EXPECT_EQ(json_field(office, "min_interval"), 2.0);
  EXPECT_EQ(json_field(office, "auto_stop_minutes"), 15.0);
  EXPECT_EQ(json_field(office, "auto_close"), true);  // from Home, applied at start-up
  EXPECT_EQ(json_field(office, "intermittent_seconds"), 6.0);
  EXPECT_EQ(json_field(office, "intermittent_minutes"), 3.0);
  // The text has the form width x height + x + y, for example "1024x768+10+10", and must agree
  // with the four numbers stored in the record.
  EXPECT_EQ(geometry, std::to_string(json_field(office, "window_width").get<int>()) + "x" +
                          std::to_string(json_field(office, "window_height").get<int>()) + "+" +
                          std::to_string(json_field(office, "window_x").get<int>()) + "+" +
                          std::to_string(json_field(office, "window_y").get<int>()));
  EXPECT_EQ(json_field(office, "manual_capture_shortcut"),
            SettingsMap::parse(R"({"ctrl": false, "alt": true, "shift": true, "key": "Q"})"));
  // Home was not current: it stays as the file had it.
  EXPECT_EQ(json_field(file, "Home"), SettingsMap::parse(kHomeRecord));
}

TEST_F(Profiles, APickedProfileShowsItsNumbersAsTheFileWritesThem) {
  // The numbers lie near the points where the notation changes: 0.0001 is written out but 0.00001
  // is 1e-05, and 1000000000000000.0 is written out while 1e+16 takes an exponent.
  write_settings(settings_with("Home", std::string("    \"Home\": ") + kHomeRecord + R"(,
    "Tiny": {
        "min_interval": 0.0001,
        "auto_stop_minutes": 1e-05,
        "intermittent_seconds": 1000000000000000.0,
        "intermittent_minutes": -8.189781893075772e+18
    })"));
  start();
  pick_with_keyboard(control<QComboBox>(w(), "setting_combo"), Qt::Key_Down);
  ASSERT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Tiny");
  const FormView shown = form_view(w());
  EXPECT_EQ(shown.at("interval"), "0.0001");
  EXPECT_EQ(shown.at("auto_stop_minutes"), "1e-05");
  EXPECT_EQ(shown.at("intermittent_seconds"), "1000000000000000.0");
  EXPECT_EQ(shown.at("intermittent_minutes"), "-8.189781893075772e+18");

  // Typed, the neighbours of the range: the file holds what the entries then show.
  type_into_entry(control<QLineEdit>(w(), "interval_entry"), "0.00009999999999999999");
  // The first power of ten that takes an exponent when written, just as the interval typed before
  // it is the nearest number below 0.0001 and becomes 9.999999999999999e-05.
  type_into_entry(control<QLineEdit>(w(), "auto_stop_minutes_entry"), "1e16");
  click(control<QPushButton>(w(), "save_button"));
  // The raw bytes are searched, because parsing the file would give back the numbers and lose the
  // way they were written.
  const std::string bytes = settings_bytes();
  for (const char* line :
       {"\"min_interval\": 9.999999999999999e-05,", "\"auto_stop_minutes\": 1e+16,",
        "\"intermittent_seconds\": 1000000000000000.0,",
        "\"intermittent_minutes\": -8.189781893075772e+18,"}) {
    EXPECT_NE(bytes.find(line), std::string::npos) << line << " in\n" << bytes;
  }
  // Going up to Home and down again makes the form read Tiny afresh from the stored record, so the
  // entries no longer hold the text that was typed.
  pick_with_keyboard(control<QComboBox>(w(), "setting_combo"), Qt::Key_Up);
  pick_with_keyboard(control<QComboBox>(w(), "setting_combo"), Qt::Key_Down);
  EXPECT_EQ(form_view(w()).at("interval"), "9.999999999999999e-05");
  EXPECT_EQ(form_view(w()).at("auto_stop_minutes"), "1e+16");
}

TEST_F(Profiles, WritesThatFailAreReportedInABox) {
  write_settings(three_profiles());
  start();
  // Something else took the file's place: every write must fail.
  fs::remove(settings_path());
  // A directory with something in it stands where the file was, so the path can neither be opened
  // for writing nor be replaced by renaming a file over it.
  fs::create_directories(settings_path() / "in the way");

  const Lines saved = click(control<QPushButton>(w(), "save_button"));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(is_error_box(dialogs_.boxes[0], "Failed to save setting: "));
  EXPECT_TRUE(has_line_starting(saved, "Error saving setting: "));
  EXPECT_FALSE(has_line(saved, "Saved setting: Home"));

  const Lines deleted = click(control<QPushButton>(w(), "delete_button"));
  // The boxes add up over the test: the failed save, the question and the failed delete, which is
  // why the last one has index 2.
  ASSERT_EQ(dialogs_.boxes.size(), 3u);  // the question, then the failure
  EXPECT_TRUE(is_error_box(dialogs_.boxes[2], "Failed to delete setting: "));
  EXPECT_TRUE(has_line_starting(deleted, "Error deleting setting: "));
  // The failed write does not undo the delete in memory, so Home is gone from the map and from the
  // combobox although the user is told of the failure.
  EXPECT_FALSE(app().settings().contains("Home"));
  EXPECT_EQ(offered_names(), (QStringList{"Office", "Work"}));
  // No half-written file is left behind.
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(settings_path().parent_path())) {
    // The lock file belongs to the running application and is expected here. Any other name beside
    // settings.json, such as a temporary file, makes the comparison below fail.
    if (entry.path().filename() != "qmrk.lock") entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"settings.json"});
}

TEST_F(Profiles, ClosingWithTextThatIsNoNumberShowsTheBoxAndStillCloses) {
  write_settings(settings_with("Home", std::string("    \"Home\": ") + kHomeRecord));
  start();
  const std::string bytes = settings_bytes();
  // The save made on closing has to read this entry as a number, so it fails before anything is
  // written.
  type_into_entry(control<ui::CharWidthEntry>(w(), "auto_stop_minutes_entry"), "soon");
  const Lines printed = close_with_button();
  // The window is gone but the application object is still there and can be asked. The failed save
  // has been reported, yet it did not keep the window open.
  EXPECT_EQ(app().window(), nullptr);
  EXPECT_TRUE(has_line(printed, "Mainloop ended"));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(is_error_box(dialogs_.boxes[0], "Failed to save setting: "));
  EXPECT_EQ(settings_bytes(), bytes);
}

TEST_F(Profiles, AFailedLoadIsKeptAsBackupThroughNewAndSave) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Two ways for a load to fail: an object that is never closed, and valid JSON structure around
  // the single byte E9, which is not valid UTF-8 when a quote follows it.
  const Case cases[] = {
      {"syntax error", "{\n    \"Home\": {\"save_path\": \"/x\"},\n"},
      {"not UTF-8", "{\"Home\": {\"save_path\": \"caf\xE9\"}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.bytes);
    // The += works on a temporary copy of the path and gives "settings.json.bak". The backup of
    // the case before must go, so that the one found later was made by this case.
    fs::remove(fs::path(settings_path()) += ".bak");
    dialogs_.boxes.clear();
    start();
    // Nothing is taken over from the unusable file, not even the Home that stands in it.
    EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->count(), 0);
    const fs::path backup = fs::path(settings_path()) += ".bak";
    // The user is told which file could not be used and where its copy is.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_TRUE(is_error_box(dialogs_.boxes[0], "Failed to load settings: "));
    EXPECT_NE(dialogs_.boxes[0].text.find("The file " + path_to_utf8(settings_path())),
              std::string::npos)
        << dialogs_.boxes[0].text;
    EXPECT_NE(dialogs_.boxes[0].text.find(path_to_utf8(backup)), std::string::npos);
    ASSERT_TRUE(create_profile("Office"));
    // Creating the profile has already written the file once, and this writes it again. Neither
    // write may replace the backup with the newer content.
    click(control<QPushButton>(w(), "save_button"));
    ASSERT_TRUE(fs::exists(backup));
    // Compared byte for byte, since neither of the two contents could be parsed for a comparison.
    EXPECT_EQ(read_bytes(backup), c.bytes);
    const SettingsMap file = settings_json();
    EXPECT_EQ(json_field(file, "__last_selected__"), "Office");
    EXPECT_FALSE(file.contains("Home"));
    // The application must be gone before the next case writes its own bytes to the settings file.
    stop();
  }
}

std::string status_line(ui::MainWindow& window) {
  return control<ui::StatusLine>(window, "status_line")->line().toStdString();
}

bool status_tells_trouble(ui::MainWindow& window) {
  return control<ui::StatusLine>(window, "status_line")->styleSheet().contains("#b71c1c");
}

// A data folder that cannot be written sends the run to the per-user folder: the window says
// which, and the user's settings go with it, copied once, never split without a word.
TEST_F(Profiles, ADataFolderThatCannotBeWrittenSendsTheRunToThePerUserFolderWithTheSettings) {
  write_settings(three_profiles());
  const std::string original = settings_bytes();
  const fs::path user = dir_ / "user";
  fs::create_directories(settings_path().parent_path() / ".test");  // the write probe fails
  start();
  EXPECT_EQ(read_bytes(user / "settings.json"), original);
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Home");
  EXPECT_EQ(form_view(w()), kHomeShown);
  const std::string first = status_line(w());
  EXPECT_EQ(first, "Idle · This run keeps its data in " + user.string() +
                       " with a copy of the settings of " + settings_path().string() +
                       " (cannot write " + (settings_path().parent_path() / ".test").string() +
                       ": File exists)");
  EXPECT_TRUE(status_tells_trouble(w()));
  ASSERT_TRUE(create_profile("Office 2"));
  close_with_button();
  EXPECT_EQ(settings_bytes(), original) << "the folder that cannot be written is left alone";
  EXPECT_TRUE(parse_settings_object(read_bytes(user / "settings.json")).contains("Office 2"));

  // The folder still cannot be written: the run goes on with the per-user settings, and says
  // the others are not the ones it uses.
  start();
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Office 2");
  const std::string second = status_line(w());
  EXPECT_NE(second.find(user.string() + " with the settings kept there, not those of " +
                        settings_path().string() + " ("),
            std::string::npos)
      << second;
  EXPECT_TRUE(parse_settings_object(read_bytes(user / "settings.json")).contains("Office 2"));
  stop();
}

// The log file can be opened once a process, so the run that finds it unwritable is a process
// of its own. Its first line that would begin the next file finds a folder where the older
// copy goes: the window says so once, and the console goes on.
TEST_F(Profiles, ALogFileThatCannotBeWrittenIsToldOnTheStatusLineAndTheConsoleGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const fs::path log_folder = dir_ / "log";
        fs::create_directories(log_folder / "qmrk.log.1");
        // Nearly full: a few lines more begin the next file.
        write_bytes(log_folder / "qmrk.log", std::string(1024 * 1024 - 96 * 1024, 'x') + "\n");
        start();
        open_log_file(log_folder);
        ::testing::internal::CaptureStdout();
        const std::string long_line(10 * 1024, 'y');
        for (int i = 0; i < 12; ++i) print_line(long_line);
        print_line("still on the console");
        const std::string console = ::testing::internal::GetCapturedStdout();
        QCoreApplication::processEvents();
        const std::string line = status_line(w());
        const std::string expected = "Idle · The log file cannot be written (" +
                                     (log_folder / "qmrk.log.1").string() +
                                     " is not a regular file): logging to the console only";
        bool right = line == expected && status_tells_trouble(w()) &&
                     console.find("still on the console\n") != std::string::npos &&
                     console.find("Error writing the log: ") != std::string::npos;
        if (!right) std::fprintf(stderr, "status line: %s\n", line.c_str());
        // Told once: a later line adds nothing.
        print_line("one more line");
        QCoreApplication::processEvents();
        right = right && status_line(w()) == expected;
        stop();
        std::exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qmrk::testing
