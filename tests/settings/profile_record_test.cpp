#include "settings/profile_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/area_text.h"
#include "settings/settings_store.h"
#include "settings/settings_text.h"
#include "settings_fixture.h"
#include "support/json_field.h"

namespace qmrk {
namespace {

using testing::json_field;
using testing::keys_of;
using testing::printed_lines;
using testing::read_bytes;
using testing::write_bytes;

TEST(ProfileRecord, HoldsTheFormInFileOrder) {
  FormState form;
  form.save_path_var.set("/tmp/caps");
  form.sensitivity_var.set(37.9);
  // Typed numbers are held as text and converted when the record is built: " 2.5 " may have spaces
  // around it, "1e1" becomes 10.0, "7" becomes 7.0 and "-.5" becomes -0.5. The sensitivity of 37.9
  // is cut to 37, not rounded.
  form.interval_var.set(" 2.5 ");
  form.auto_stop_var.set(true);
  form.auto_stop_minutes.set("1e1");
  form.auto_close_var.set(true);
  form.intermittent_seconds.set("7");
  form.intermittent_minutes.set("-.5");
  form.alt_var.set(false);
  form.key_var.set("\xC3\xA9");
  // The window's numbers go in as width, height, x, y, but are stored with x and y first.
  const SettingsMap record = build_profile_record(form, {1100, 800, -8, -9});
  // The comparison is by text, so the order of the members and the difference between 7 and 7.0
  // count too.
  EXPECT_EQ(written_form(record), R"({
    "save_path": "/tmp/caps",
    "screenshot_area": "Click 'Set' to define area",
    "monitor_area": "Click 'Set' to define area",
    "sensitivity": 37,
    "min_interval": 2.5,
    "auto_stop_enabled": true,
    "auto_stop_minutes": 10.0,
    "auto_close": true,
    "intermittent_seconds": 7.0,
    "intermittent_minutes": -0.5,
    "window_x": -8,
    "window_y": -9,
    "window_width": 1100,
    "window_height": 800,
    "manual_capture_shortcut": {
        "ctrl": true,
        "alt": false,
        "shift": true,
        "key": "\u00c9"
    }
})");
  // A new profile gets only the first seven members. The others are left to the defaults of a
  // later load.
  EXPECT_EQ(keys_of(build_new_profile_record(form)),
            (std::vector<std::string>{"save_path", "screenshot_area", "monitor_area", "sensitivity",
                                      "min_interval", "auto_stop_enabled", "auto_stop_minutes"}));
}

TEST(ProfileRecord, TheFirstTypedTextThatIsNoNumberStopsTheSave) {
  struct Case {
    std::function<void(FormState&)> spoil;
    const char* member;
    // True where the spoilt field is among the seven members of a new record; a new record never
    // reads the intermittent fields.
    bool new_record_fails;
  };
  // "inf" and "nan" are refused although common number parsers accept them, and so is an empty
  // text.
  const Case cases[] = {
      {[](FormState& f) { f.interval_var.set("abc"); }, "min_interval", true},
      {[](FormState& f) { f.auto_stop_minutes.set("abc"); }, "auto_stop_minutes", true},
      {[](FormState& f) { f.intermittent_seconds.set("abc"); }, "intermittent_seconds", false},
      {[](FormState& f) { f.intermittent_minutes.set("abc"); }, "intermittent_minutes", false},
      {[](FormState& f) { f.interval_var.set("inf"); }, "min_interval", true},
      {[](FormState& f) { f.auto_stop_minutes.set("nan"); }, "auto_stop_minutes", true},
      {[](FormState& f) { f.intermittent_minutes.set(""); }, "intermittent_minutes", false},
      {[](FormState& f) {
         // Two fields are spoilt, the later member first. The error has to name auto_stop_minutes,
         // as the record is built in file order and stops at the first bad text.
         f.intermittent_minutes.set("x");
         f.auto_stop_minutes.set("y");
       },
       "auto_stop_minutes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    testing::TempFolder temp;
    SettingsStore store(temp.path() / "settings.json", temp.path());
    write_bytes(store.settings_file(), "{\"Home\": {}}");
    printed_lines([&] { store.load_settings(); });
    FormState form;
    c.spoil(form);
    try {
      printed_lines([&] { store.save_profile("Home", form, {1024, 768, 0, 0}); });
      // Reached only when the save did not throw.
      ADD_FAILURE() << "saved";
    } catch (const std::invalid_argument& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.member)) << error.what();
    }
    // A failed save leaves both the map and the file as they were, so no half-built profile is
    // kept in either.
    EXPECT_EQ(json_field(store.map(), "Home"), SettingsMap::object());
    EXPECT_EQ(read_bytes(store.settings_file()), "{\"Home\": {}}");
    if (c.new_record_fails) {
      EXPECT_THROW(store.add_new_profile("New", form), std::invalid_argument);
      EXPECT_FALSE(store.contains("New"));
    } else {
      // The bad intermittent text does no harm here, and the record has its usual seven members.
      store.add_new_profile("New", form);
      EXPECT_EQ(json_field(store.map(), "New").size(), 7u);
    }
  }
}

TEST(ProfileRecord, SavingPrintsThePlaceAndKeepsTheRecordInItsPlace) {
  testing::TempFolder temp;
  SettingsStore store(temp.path() / "settings.json", temp.path());
  // Two records, with the first one saved over: a save that removed and added the key again would
  // move "Home" behind "Work".
  store.map()["Home"] = SettingsMap::object();
  store.map()["Work"] = SettingsMap::object();
  FormState form;
  const auto lines = printed_lines([&] { store.save_profile("Home", form, {1024, 768, -8, 20}); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Saving window position - X: -8, Y: 20, Width: 1024, Height: 768",
                       "Saved setting: Home",
                       "Saved window position: x=-8, y=20, width=1024, height=768"}));
  EXPECT_EQ(keys_of(store.map()), (std::vector<std::string>{"Home", "Work"}));
  // Fourteen plain members and the shortcut object.
  EXPECT_EQ(json_field(store.map(), "Home").size(), 15u);
}

// The form's fields as plain values, so that one == compares them all. The cases below fill it by
// position, so a change in the order of the fields has to be made there and in shown() too;
// neighbours of the same type would swap without a compile error. The Advanced members and the
// ignored areas are not in it and have tests of their own.
struct Shown {
  std::string save_path, screenshot_area, monitor_area;
  double sensitivity;
  std::string interval;
  bool auto_stop;
  std::string auto_stop_minutes;
  bool auto_close;
  std::string seconds, minutes;
  bool ctrl, alt, shift;
  std::string key;
  bool operator==(const Shown&) const = default;
};

Shown shown(const FormState& f) {
  return {f.save_path_var.get(),
          f.screenshot_area_var.get(),
          f.monitor_area_var.get(),
          f.sensitivity_var.get(),
          f.interval_var.get(),
          f.auto_stop_var.get(),
          f.auto_stop_minutes.get(),
          f.auto_close_var.get(),
          f.intermittent_seconds.get(),
          f.intermittent_minutes.get(),
          f.ctrl_var.get(),
          f.alt_var.get(),
          f.shift_var.get(),
          f.key_var.get()};
}

// Mostly values that differ from the defaults of a load, such as 99 against 50 and "Q" against
// "C", so that a field which was not reset stands out. auto_close is set to true to show that
// picking a profile leaves it so.
void fill_with_other_values(FormState& f) {
  f.save_path_var.set("old");
  f.screenshot_area_var.set("1,2,3,4");
  f.monitor_area_var.set("5,6,7,8");
  f.sensitivity_var.set(99);
  f.interval_var.set("old");
  f.auto_stop_var.set(true);
  f.auto_stop_minutes.set("old");
  f.auto_close_var.set(true);
  f.intermittent_seconds.set("old");
  f.intermittent_minutes.set("old");
  f.ctrl_var.set(false);
  f.alt_var.set(false);
  f.shift_var.set(false);
  f.key_var.set("Q");
}

// The two restores differ in two ways. A missing area becomes the placeholder text on picking and
// an empty text at start-up. A stored auto_close is followed at start-up only, where a missing one
// means false; on picking the form still shows true even when the record says false.
TEST(ProfileRecord, PickingAndStartUpApplyTheRecordWithTheirOwnDefaults) {
  const std::string placeholder(kAreaPlaceholder);
  struct Case {
    const char* name;
    const char* record;
    Shown picked;
    Shown at_start_up;
  };
  // Numbers come back as text in the form they were stored in: 60.0 gives "60.0", 60 gives "60",
  // and 1.2000000000000002 keeps all its digits. The sensitivity is not cut on loading, so 37.9
  // stays 37.9. An interval stored as text is taken as it is, unknown members are passed over, and
  // a shortcut that lacks some members gets the default for each of those.
  const Case cases[] = {
      {"empty record",
       "{}",
       {"", placeholder, placeholder, 50, "1.0", false, "60", true, "5", "10", true, true, true,
        "C"},
       {"", "", "", 50, "1.0", false, "60", false, "5", "10", true, true, true, "C"}},
      {"numbers keep their stored form",
       R"({"min_interval": 60.0, "auto_stop_minutes": 60, "intermittent_seconds": 5.0,
           "intermittent_minutes": 1.2000000000000002, "sensitivity": 37.9, "auto_close": false})",
       {"", placeholder, placeholder, 37.9, "60.0", false, "60", true, "5.0", "1.2000000000000002",
        true, true, true, "C"},
       {"", "", "", 37.9, "60.0", false, "60", false, "5.0", "1.2000000000000002", true, true, true,
        "C"}},
      {"a full record",
       R"({"save_path": "D:\\x", "screenshot_area": "1,1,9,9", "monitor_area": "2,2,8,8",
           "sensitivity": 70, "min_interval": 0.5, "auto_stop_enabled": true,
           "auto_stop_minutes": 15.0, "auto_close": true, "intermittent_seconds": 3.0,
           "intermittent_minutes": 4.0, "window_x": 1, "unknown": [1],
           "manual_capture_shortcut": {"ctrl": false, "alt": true, "shift": false, "key": "K"}})",
       {"D:\\x", "1,1,9,9", "2,2,8,8", 70, "0.5", true, "15.0", true, "3.0", "4.0", false, true,
        false, "K"},
       {"D:\\x", "1,1,9,9", "2,2,8,8", 70, "0.5", true, "15.0", true, "3.0", "4.0", false, true,
        false, "K"}},
      {"a shortcut with some members",
       R"({"manual_capture_shortcut": {"alt": false}, "min_interval": "2"})",
       {"", placeholder, placeholder, 50, "2", false, "60", true, "5", "10", true, false, true,
        "C"},
       {"", "", "", 50, "2", false, "60", false, "5", "10", true, false, true, "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsMap record = SettingsMap::parse(c.record);
    FormState picked;
    fill_with_other_values(picked);
    apply_selected_profile(record, picked);
    EXPECT_EQ(shown(picked), c.picked);
    // A second form, so that nothing from the first restore can carry over.
    FormState at_start_up;
    fill_with_other_values(at_start_up);
    apply_last_selected_profile(record, at_start_up);
    EXPECT_EQ(shown(at_start_up), c.at_start_up);
  }
}

// A hand-edited member of the wrong kind takes its default, the members that are right are all
// used, and the problem says which member was wrong and what replaced it.
TEST(ProfileRecord, AMemberOfAnUnexpectedKindTakesItsDefaultAndTheRestIsUsed) {
  struct Case {
    const char* record;
    std::string problem;
    std::function<void(const FormState&)> check;
  };
  const Case cases[] = {
      {R"({"save_path": "new", "sensitivity": "80", "min_interval": 2.0, "auto_stop_minutes": 5.0,
           "ignore_areas": ["1,1,5,5"], "pixel_tolerance": 20, "min_changed_percent": 3.5})",
       "member \"sensitivity\" of the setting is a string, expected a number: using 50",
       [](const FormState& f) {
         EXPECT_EQ(f.save_path_var.get(), "new");
         EXPECT_EQ(f.sensitivity_var.get(), 50);
         EXPECT_EQ(f.interval_var.get(), "2.0");
         EXPECT_EQ(f.auto_stop_minutes.get(), "5.0");
         EXPECT_EQ(f.ignore_areas.get(), std::vector<std::string>{"1,1,5,5"});
         EXPECT_EQ(f.pixel_tolerance.get(), 20);
         EXPECT_EQ(f.min_changed_percent.get(), std::optional<double>(3.5));
       }},
      {R"({"sensitivity": null, "min_interval": 2.0})",
       "member \"sensitivity\" of the setting is null, expected a number: using 50",
       [](const FormState& f) { EXPECT_EQ(f.interval_var.get(), "2.0"); }},
      {R"({"min_interval": 2.0, "manual_capture_shortcut": "Ctrl+K", "intermittent_minutes": 3.0})",
       "member \"manual_capture_shortcut\" of the setting is a string, not an object: every member "
       "takes its default",
       [](const FormState& f) {
         EXPECT_EQ(f.interval_var.get(), "2.0");
         EXPECT_EQ(f.intermittent_minutes.get(), "3.0");
         EXPECT_TRUE(f.ctrl_var.get());
         EXPECT_EQ(f.key_var.get(), "C");
       }},
      {R"({"manual_capture_shortcut": {"ctrl": false, "alt": 1, "key": "K"}})",
       "member \"alt\" of member \"manual_capture_shortcut\" of the setting is a number, "
       "expected true or false: using true",
       [](const FormState& f) {
         EXPECT_FALSE(f.ctrl_var.get());
         EXPECT_TRUE(f.alt_var.get());
         EXPECT_EQ(f.key_var.get(), "K");
       }},
      {R"({"ignore_areas": "1,2,3,4", "pixel_tolerance": 7})",
       "member \"ignore_areas\" of the setting is a string, expected a list of texts: using none",
       [](const FormState& f) {
         EXPECT_TRUE(f.ignore_areas.get().empty());
         EXPECT_EQ(f.pixel_tolerance.get(), 7);
       }},
      {R"({"ignore_areas": ["1,2,3,4", null]})",
       "member \"ignore_areas\" of the setting is null, expected a list of texts: using left out",
       [](const FormState& f) {
         EXPECT_EQ(f.ignore_areas.get(), std::vector<std::string>{"1,2,3,4"});
       }},
      {R"({"auto_stop_enabled": "yes", "auto_stop_minutes": 9})",
       "member \"auto_stop_enabled\" of the setting is a string, expected true or false: using "
       "false",
       [](const FormState& f) { EXPECT_EQ(f.auto_stop_minutes.get(), "9"); }},
      {R"({"save_path": 5, "monitor_area": "1,1,2,2"})",
       "member \"save_path\" of the setting is a number, expected a text: using \"\"",
       [](const FormState& f) {
         EXPECT_EQ(f.save_path_var.get(), "");
         EXPECT_EQ(f.monitor_area_var.get(), "1,1,2,2");
       }},
      {R"({"min_changed_percent": "low", "pixel_tolerance": 30})",
       "member \"min_changed_percent\" of the setting is a string, expected a number: using the "
       "threshold the sensitivity gives",
       [](const FormState& f) {
         EXPECT_EQ(f.min_changed_percent.get(), std::nullopt);
         EXPECT_EQ(f.pixel_tolerance.get(), 30);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    for (const auto apply : {&apply_selected_profile, &apply_last_selected_profile}) {
      FormState form;
      fill_with_other_values(form);
      const std::vector<std::string> problems = apply(SettingsMap::parse(c.record), form);
      EXPECT_EQ(problems, std::vector<std::string>{c.problem});
      c.check(form);
    }
  }
  FormState form;
  EXPECT_EQ(apply_selected_profile(SettingsMap("text"), form),
            std::vector<std::string>{
                "the setting is a string, not an object: every member takes its default"});
  EXPECT_EQ(form.sensitivity_var.get(), 50);
  EXPECT_TRUE(apply_selected_profile(SettingsMap::parse(R"({"sensitivity": 40})"), form).empty());
}

// The Advanced members come after everything a record held before them, and only when they are
// not their defaults; a record without them (every record written before they existed) means
// the defaults: the sensitivity decides.
TEST(ProfileRecord, TheAdvancedMembersComeLastAndTheirAbsenceMeansTheDefaults) {
  FormState form;
  form.pixel_tolerance.set(4);
  form.min_changed_percent.set(0.25);
  form.hide_while_capturing.set(true);
  form.notify_each_capture.set(true);
  form.compare_colour.set(true);
  form.skip_single_colour.set(true);
  form.settle_seconds.set(1.5);
  form.skip_repeats.set(true);
  form.save_every_time.set(true);
  const SettingsMap record = build_profile_record(form, {1024, 768, 0, 0});
  std::vector<std::string> keys = keys_of(record);
  ASSERT_EQ(keys.size(), 24u);
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 14, keys.end()),
            (std::vector<std::string>{"manual_capture_shortcut", "pixel_tolerance",
                                      "min_changed_percent", "hide_while_capturing",
                                      "notify_each_capture", "compare_colour", "skip_single_colour",
                                      "settle_seconds", "skip_repeats", "save_every_time"}));
  EXPECT_EQ(record["settle_seconds"], 1.5);
  {
    FormState read;
    apply_selected_profile(record, read);
    EXPECT_TRUE(read.compare_colour.get());
    EXPECT_TRUE(read.skip_single_colour.get());
    EXPECT_EQ(read.settle_seconds.get(), 1.5);
    EXPECT_TRUE(read.skip_repeats.get());
    EXPECT_TRUE(read.save_every_time.get());
    apply_selected_profile(SettingsMap::parse(R"({"sensitivity": 80})"), read);
    EXPECT_FALSE(read.compare_colour.get());
    EXPECT_FALSE(read.skip_single_colour.get());
    EXPECT_EQ(read.settle_seconds.get(), 0.0);
    EXPECT_FALSE(read.skip_repeats.get());
    EXPECT_FALSE(read.save_every_time.get());
    const auto lines = printed_lines(
        [&] { apply_selected_profile(SettingsMap::parse(R"({"settle_seconds": 9000})"), read); });
    EXPECT_EQ(lines, std::vector<std::string>{
                         "settle_seconds 9000.0 is outside 0.0 to 600.0: using 600.0"});
    EXPECT_EQ(read.settle_seconds.get(), 600.0);
  }
  form.compare_colour.set(false);
  form.skip_single_colour.set(false);
  form.settle_seconds.set(0);
  form.skip_repeats.set(false);
  form.save_every_time.set(false);
  EXPECT_EQ(record["min_changed_percent"], 0.25);
  form.min_changed_percent.set(std::nullopt);
  EXPECT_FALSE(build_profile_record(form, {1024, 768, 0, 0}).contains("min_changed_percent"));
  form.pixel_tolerance.set(10);
  form.hide_while_capturing.set(false);
  form.notify_each_capture.set(false);
  EXPECT_EQ(build_profile_record(form, {1024, 768, 0, 0}).size(), 15u);

  struct Advanced {
    int tolerance;
    std::optional<double> percent;
    bool hide, notify;
    bool operator==(const Advanced&) const = default;
  };
  struct Case {
    const char* record;
    Advanced shown;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {R"({"sensitivity": 80})", {10, std::nullopt, false, false}, {}},
      {R"({"pixel_tolerance": 0, "min_changed_percent": 0.2, "hide_while_capturing": true,
           "notify_each_capture": true})",
       {0, 0.2, true, true},
       {}},
      {R"({"pixel_tolerance": 300, "min_changed_percent": -1})",
       {255, 0.0, false, false},
       {"pixel_tolerance 300.0 is outside 0.0 to 255.0: using 255.0",
        "min_changed_percent -1.0 is outside 0.0 to 100.0: using 0.0"}},
      {R"({"pixel_tolerance": 7.9, "min_changed_percent": 250})",
       {7, 100.0, false, false},
       {"min_changed_percent 250.0 is outside 0.0 to 100.0: using 100.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    FormState applied;
    applied.pixel_tolerance.set(99);
    applied.min_changed_percent.set(42.0);
    applied.hide_while_capturing.set(true);
    applied.notify_each_capture.set(true);
    const auto lines =
        printed_lines([&] { apply_selected_profile(SettingsMap::parse(c.record), applied); });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ((Advanced{applied.pixel_tolerance.get(), applied.min_changed_percent.get(),
                        applied.hide_while_capturing.get(), applied.notify_each_capture.get()}),
              c.shown);
  }
}

TEST(ProfileRecord, IgnoredAreasComeLastAndOnlyWhenThereAreAny) {
  FormState form;
  const std::vector<std::string> without = keys_of(build_profile_record(form, {1024, 768, 0, 0}));
  EXPECT_EQ(without.size(), 15u);
  EXPECT_EQ(without.back(), "manual_capture_shortcut");

  form.ignore_areas.set({"10,10,50,30", "-1280,5,-1200,40"});
  const SettingsMap record = build_profile_record(form, {1024, 768, 0, 0});
  std::vector<std::string> with = without;
  with.push_back("ignore_areas");
  EXPECT_EQ(keys_of(record), with);
  EXPECT_EQ(record["ignore_areas"], SettingsMap::parse(R"(["10,10,50,30", "-1280,5,-1200,40"])"));

  // Read back by either restore; a record without the member clears what the form held.
  for (const auto apply : {&apply_selected_profile, &apply_last_selected_profile}) {
    FormState read;
    apply(record, read);
    EXPECT_EQ(read.ignore_areas.get(), form.ignore_areas.get());
    apply(SettingsMap::parse(R"({"monitor_area": "0,0,9,9"})"), read);
    EXPECT_TRUE(read.ignore_areas.get().empty());
  }
}

// The caller gets an empty object for an unknown name, and applying one gives the defaults, as the
// "empty record" case above shows.
TEST(ProfileRecord, AMissingRecordReadsAsEmpty) {
  SettingsStore store("settings.json", ".");
  store.map()["Home"] = SettingsMap::parse(R"({"save_path": "x"})");
  EXPECT_EQ(json_field(store.record("Home"), "save_path"), "x");
  EXPECT_EQ(store.record("Gone"), SettingsMap::object());
}

}  // namespace
}  // namespace qmrk

namespace qmrk {
namespace {

// The limits of the save folder, the command run after each capture and the pauses for privacy
// come after the Advanced members, only when set, and read back
// as they were written; a hand-edited fraction keeps at least what it asked for.
TEST(ProfileRecord, TheFolderLimitsComeLastOnlyWhenSetAndReadBack) {
  FormState form;
  EXPECT_EQ(build_profile_record(form, {1024, 768, 0, 0}).size(), 15u);
  form.max_captures.set(500);
  form.max_megabytes.set(2048);
  form.max_age_days.set(30);
  form.stop_when_disk_low.set(true);
  form.notify_each_capture.set(true);
  form.run_after_capture.set({"notify-send", "QMRK saved", ""});
  form.pause_when_locked.set(true);
  form.pause_for_windows.set({"KeePassXC", "Passwörter, privat"});
  const SettingsMap record = build_profile_record(form, {1024, 768, 0, 0});
  const std::vector<std::string> keys = keys_of(record);
  ASSERT_EQ(keys.size(), 23u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 8, keys.end()),
            (std::vector<std::string>{"notify_each_capture", "max_captures", "max_megabytes",
                                      "max_age_days", "stop_when_disk_low", "run_after_capture",
                                      "pause_when_locked", "pause_for_windows"}));
  FormState read;
  EXPECT_TRUE(apply_selected_profile(SettingsMap::parse(record.dump()), read).empty());
  EXPECT_EQ(read.max_captures.get(), 500);
  EXPECT_EQ(read.max_megabytes.get(), 2048);
  EXPECT_EQ(read.max_age_days.get(), 30);
  EXPECT_TRUE(read.stop_when_disk_low.get());
  EXPECT_EQ(read.run_after_capture.get(), form.run_after_capture.get());
  EXPECT_TRUE(read.pause_when_locked.get());
  EXPECT_EQ(read.pause_for_windows.get(), form.pause_for_windows.get());
  EXPECT_EQ(build_profile_record(read, {1024, 768, 0, 0}), record);

  const auto lines = printed_lines([&] {
    apply_selected_profile(
        SettingsMap::parse(R"({"max_captures": 2.5, "max_megabytes": 0, "max_age_days": -3})"),
        read);
  });
  EXPECT_EQ(read.max_captures.get(), 3);
  EXPECT_EQ(read.max_megabytes.get(), 1);
  EXPECT_EQ(read.max_age_days.get(), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "max_megabytes 0.0 is outside 1.0 to 1000000000.0: using 1.0",
                       "max_age_days -3.0 is outside 1.0 to 1000000000.0: using 1.0"}));
  // Without them, no limit: what every record written before them means.
  apply_selected_profile(SettingsMap::parse(R"({"sensitivity": 40})"), read);
  EXPECT_EQ(read.max_captures.get(), 0);
  EXPECT_EQ(read.max_megabytes.get(), 0);
  EXPECT_EQ(read.max_age_days.get(), 0);
  EXPECT_FALSE(read.stop_when_disk_low.get());
  EXPECT_TRUE(read.run_after_capture.get().empty());
  EXPECT_FALSE(read.pause_when_locked.get());
  EXPECT_TRUE(read.pause_for_windows.get().empty());
}

}  // namespace
}  // namespace qmrk
