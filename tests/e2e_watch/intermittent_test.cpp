// The Intermittent Capture section, driven through its buttons, with real grabs of a window
// the test paints and the timers moved by the test.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"
#include "ui/section.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Helpers shared by the section's tests. Widgets are looked up by name at each use instead of
// being kept in members, so the helpers still work after a test has destroyed app_ and called
// start_app() again.
class Intermittent : public CaptureRun {
 protected:
  // Leaves a complete setup with nothing started. The numbers are passed as text so that a test
  // can also type something that is not a number, such as "abc".
  void prepare_run(const std::string& seconds, const std::string& minutes) {
    prepare_capture("0");
    type_into(control<ui::CharWidthEntry>(w(), "intermittent_seconds_entry"), seconds);
    type_into(control<ui::CharWidthEntry>(w(), "intermittent_minutes_entry"), minutes);
  }
  // While a run is active Start must be disabled and Stop enabled, and the reverse when it is
  // idle, so one flag settles both.
  void expect_buttons(bool running) {
    EXPECT_EQ(control<QPushButton>(w(), "start_intermittent_button")->isEnabled(), !running);
    EXPECT_EQ(control<QPushButton>(w(), "stop_intermittent_button")->isEnabled(), running);
  }
  std::vector<std::string> section_labels() {
    std::vector<std::string> texts;
    for (const QLabel* label :
         control<ui::Section>(w(), "Intermittent Capture")->findChildren<QLabel*>()) {
      // The section's heading is a QLabel among its children too; it is left out so that the words
      // of the sentence alone remain, in child order.
      if (label != control<ui::Section>(w(), "Intermittent Capture")->heading())
        texts.push_back(label->text().toStdString());
    }
    return texts;
  }
};

TEST_F(Intermittent, WithoutAProfileTheSectionReadsTheDefaultSentence) {
  EXPECT_EQ(section_labels(), (std::vector<std::string>{"Every", "seconds for", "minutes"}));
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "intermittent_seconds_entry")->text(), "5");
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "intermittent_minutes_entry")->text(), "10");
  expect_buttons(false);
}

TEST_F(Intermittent, WithAProfileTheSectionShowsItsStoredNumbers) {
  // The program object goes before its settings file is written, so the new one built by
  // start_app() is the one that reads the file.
  app_.reset();
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // start_app() needs the file.
  std::ofstream(app_dir_data() / "settings.json") << R"({
    "__last_selected__": "Slow",
    "Slow": {
        "save_path": "",
        "intermittent_seconds": 5.0,
        "intermittent_minutes": 2.5
    }
})";
  start_app();
  EXPECT_EQ(control<QComboBox>(w(), "setting_combo")->currentText(), "Slow");
  // A stored 5.0 keeps its decimal, while the default in the test above reads "5".
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "intermittent_seconds_entry")->text(), "5.0");
  EXPECT_EQ(control<ui::CharWidthEntry>(w(), "intermittent_minutes_entry")->text(), "2.5");
  expect_buttons(false);
}

// Five seconds for one minute: twelve passes, each at its time, then the run ends by itself.
class IntermittentRun : public Intermittent, public ::testing::WithParamInterface<bool> {};

// Five seconds into sixty gives the twelve passes. The parameter says whether the painted window
// changes between passes, which decides how many of them save.
TEST_P(IntermittentRun, MakesTwelvePassesAndEndsByItself) {
  const bool screen_changes = GetParam();
  prepare_run("5", "1");
  change_colour();
  press(control<QPushButton>(w(), "start_intermittent_button"));
  EXPECT_TRUE(intermittent_running());
  expect_buttons(true);
  press(control<QPushButton>(
      w(), "start_intermittent_button"));  // disabled: no second run, no second pass
  const auto lines = printed_during([&] {
    for (std::size_t pass = 1; pass <= 12; ++pass) {
      // The colour shown before the start serves pass 1, which saves anyway because there is
      // nothing to compare it with.
      if (screen_changes && pass > 1) change_colour();
      const std::size_t before = saved_files().size();
      // 4900 ms and then 100 ms pin a pass to its due time: a file before the full five seconds
      // fails the first check, a missing one the second.
      advance(4900ms);
      EXPECT_EQ(saved_files().size(), before) << "pass " << pass << " came early";
      advance(100ms);
      EXPECT_EQ(saved_files().size(), screen_changes ? pass : 1) << "pass " << pass;
    }
  });
  EXPECT_EQ(compared_passes(lines), 11);  // every pass but the first, which has no reference
  // On a still screen the first picture remains the reference and the other eleven passes find no
  // change, so one file is all there is.
  EXPECT_EQ(saves(lines), screen_changes ? 12 : 1);
  EXPECT_EQ(count_lines(lines, "Intermittent capture finished"), 1);
  EXPECT_FALSE(intermittent_running());
  expect_buttons(false);
  // The twelve files end in 0 to 11. Sorted as text they run 0, 1, 10, 11, 2 and so on up to 9, so
  // "9" comes last and not "11".
  EXPECT_EQ(saved_files().front(), file_name("0"));
  if (screen_changes) {
    EXPECT_EQ(saved_files().back(), file_name("9"));  // names sort as text
  }

  // A fresh change gives a pass that was still armed something to save, and thirty seconds would
  // have room for six of them.
  if (screen_changes) change_colour();
  const auto after = printed_during([&] { advance(30s); });
  EXPECT_EQ(saves(after) + compared_passes(after), 0);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Screen, IntermittentRun, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Changing" : "Still"; });

// The stop comes 100 ms before the first pass is due. The job number must be back at 0, and the
// two minutes that follow outlast the whole one-minute run, so a timer left behind would show.
TEST_F(Intermittent, StopBeforeTheFirstPassRunsNone) {
  prepare_run("5", "1");
  change_colour();
  press(control<QPushButton>(w(), "start_intermittent_button"));
  advance(4900ms);
  press(control<QPushButton>(w(), "stop_intermittent_button"));
  EXPECT_FALSE(intermittent_running());
  EXPECT_EQ(app_->capture_controllers().intermittent.next_capture_job(), 0u);
  expect_buttons(false);
  const auto lines = printed_during([&] { advance(2min); });
  EXPECT_EQ(saves(lines) + compared_passes(lines), 0);
  EXPECT_TRUE(saved_files().empty());
}

// One refused start: what is wrong with the setup and the title and text of the box it must show.
// The unnamed namespace keeps this type apart from the Refusal with other members in
// watch_test.cpp.
struct Refusal {
  const char* name;
  bool monitor_area;
  const char* seconds;
  std::pair<std::string, std::string> box;
};

class IntermittentRefusal : public Intermittent, public ::testing::WithParamInterface<Refusal> {};

TEST_P(IntermittentRefusal, ShowsItsBoxAndArmsNothing) {
  const Refusal& refusal = GetParam();
  prepare_run(refusal.seconds, "1");
  // This has to follow prepare_run(), which sets both areas; the placeholder text stands for an
  // area not chosen yet.
  if (!refusal.monitor_area) app_->form().monitor_area_var.set(std::string(kAreaPlaceholder));
  change_colour();
  // The press is inside the recorded action, so a pass made by the start itself would be counted
  // as well.
  const auto lines = printed_during([&] {
    press(control<QPushButton>(w(), "start_intermittent_button"));
    advance(2min);
  });
  expect_boxes({refusal.box});
  EXPECT_FALSE(intermittent_running());
  EXPECT_EQ(app_->capture_controllers().intermittent.next_capture_job(), 0u);
  expect_buttons(false);
  EXPECT_EQ(saves(lines) + compared_passes(lines), 0);
  EXPECT_TRUE(saved_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Start, IntermittentRefusal,
    ::testing::Values(
        Refusal{"UnsetMonitorArea", false, "5", {"Error", "Please set the monitor area"}},
        Refusal{"SecondsNotANumber",
                true,
                "abc",
                {"Invalid Input", "Please enter a valid number of seconds."}}),
    [](const auto& test) { return std::string(test.param.name); });

// A failing pass does not end the run: the run goes on to its end, with one box for all.
TEST_F(Intermittent, FailingPassesLeaveTheRunGoingWithOneBox) {
  // Half a minute at five seconds makes six passes: five fall in the first 25 seconds, and the
  // last 5 seconds bring the sixth and the end of the run.
  prepare_run("5", "0.5");
  app_->form().monitor_area_var.set("0,0,4000,200");
  press(control<QPushButton>(w(), "start_intermittent_button"));
  const auto lines = printed_during([&] { advance(25s); });
  int failures = 0;
  // Counted by prefix, because the rest of the line depends on the error.
  for (const std::string& line : lines)
    failures += line.starts_with("Error in intermittent capture: ");
  EXPECT_EQ(failures, 5);
  EXPECT_TRUE(intermittent_running());
  // The lines below index the first box, so the test must stop here if there is none.
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_TRUE(dialogs_.boxes[0].text.starts_with("Intermittent capture error: "))
      << dialogs_.boxes[0].text;
  advance(5s);
  EXPECT_FALSE(intermittent_running());
  expect_buttons(false);
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(saved_files().empty());
}

// The watch has interval "0" and passes at every 100 ms tick. Both kinds of pass compare with the
// same last saved picture: the watch's start saves it, so even the first intermittent pass counts
// as a compared one, and five seconds give 50 + 1 = 51.
TEST_F(Intermittent, RunsBesideTheWatchAndEachStopsAlone) {
  prepare_run("5", "1");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  press(control<QPushButton>(w(), "start_intermittent_button"));
  ASSERT_TRUE(watching());
  ASSERT_TRUE(intermittent_running());
  // Ten watch ticks a second and one intermittent pass in five seconds, each its own.
  EXPECT_EQ(compared_passes(printed_during([&] { advance(5s); })), 51);

  press(control<QPushButton>(w(), "stop_intermittent_button"));
  EXPECT_TRUE(watching());
  EXPECT_TRUE(control<QPushButton>(w(), "stop_button")->isEnabled());
  EXPECT_EQ(compared_passes(printed_during([&] { advance(5s); })), 50);

  // The other way round: a new run starts and the watch is stopped, which leaves one pass in five
  // seconds, then one save once the colour has changed.
  press(control<QPushButton>(w(), "start_intermittent_button"));
  press(control<QPushButton>(w(), "stop_button"));
  EXPECT_FALSE(watching());
  EXPECT_TRUE(intermittent_running());
  expect_buttons(true);
  EXPECT_EQ(compared_passes(printed_during([&] { advance(5s); })), 1);
  change_colour();
  EXPECT_EQ(saves(printed_during([&] { advance(5s); })), 1);
  EXPECT_TRUE(intermittent_running());
  EXPECT_TRUE(control<QPushButton>(w(), "start_button")->isEnabled());
}

}  // namespace
}  // namespace qmrk::testing
