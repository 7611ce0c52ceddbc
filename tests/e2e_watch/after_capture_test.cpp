// "Run after each capture" through the program: a watch starts the profile's program after
// each saved file, with the file's path as its last argument and in QMRK_CAPTURE, never waits
// for it, runs one at a time and tells a failure in the status line.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <iterator>

#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using AfterCapture = CaptureRun;

std::string read_whole(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(AfterCapture, TheProgramGetsThePathRunsOneAtATimeAndAFailureIsShown) {
  prepare_capture("0");
  const fs::path log = dir_ / "ran.txt";
  const fs::path go_on = dir_ / "go on";
  // The script is the program; QMRK starts it with no shell of its own. It waits for the test
  // to let it end, so that the captures saved meanwhile find it running. A quote and a blank in
  // an argument reach it as they are.
  const fs::path script = dir_ / "after capture.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$QMRK_CAPTURE\" >> '"
                        << log.string() << "'\necho said on standard output\n"
                        << "while [ ! -e '" << go_on.string() << "' ]; do sleep 0.05; done\n";
  fs::permissions(script, fs::perms::owner_all);
  app_->form().run_after_capture.set({script.string(), "it's; $HOME"});
  // The Advanced entry shows it as a line that splits back into the same parts.
  auto* entry = control<QLineEdit>(w(), "run_after_capture_entry");
  EXPECT_EQ(entry->text().toStdString(), "\"" + script.string() + "\" \"it's; $HOME\"");
  entry->setText(entry->text() + " \"say \"\"\"hi\"\"\"\"");
  emit entry->editingFinished();
  EXPECT_EQ(app_->form().run_after_capture.get(),
            (std::vector<std::string>{script.string(), "it's; $HOME", "say \"hi\""}));
  app_->form().run_after_capture.set({script.string(), "it's; $HOME"});

  change_colour();
  const std::vector<std::string> lines = printed_during([&] {
    press(control<QPushButton>(w(), "start_button"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(log); }));
    change_colour();
    advance(100ms);
    std::ofstream(go_on) << "";
    ASSERT_TRUE(wait_until([&] { return !app_->after_capture_running(); }));
  });
  const fs::path first = shots() / file_name("0");
  EXPECT_EQ(read_whole(log), "it's; $HOME|" + first.string() + "|" + first.string() + "\n");
  EXPECT_EQ(saves(lines), 2);
  EXPECT_EQ(
      count_lines(lines, "Run after capture: " + script.string() + ": said on standard output"), 1);
  EXPECT_EQ(
      count_lines(lines, "Run after capture: " + script.string() + " still runs, not started for " +
                             file_name("1") + " (1 skipped so far)"),
      1);

  // A program that fails: said once in the status line, while the watch goes on.
  app_->form().run_after_capture.set({"/bin/false"});
  change_colour();
  advance(100ms);
  // The window draws the line at most once a second of the clock the test moves.
  ASSERT_TRUE(wait_until([&] {
    advance(200ms);
    return control<QLabel>(w(), "status_line")->accessibleName().contains("Run after capture");
  }));
  EXPECT_TRUE(control<QLabel>(w(), "status_line")
                  ->accessibleName()
                  .contains("Run after capture failed: /bin/false ended with exit code 1"))
      << control<QLabel>(w(), "status_line")->accessibleName().toStdString();
  EXPECT_TRUE(watching());
  press(control<QPushButton>(w(), "stop_button"));
}

}  // namespace
}  // namespace qmrk::testing
