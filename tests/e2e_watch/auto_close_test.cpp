// The built program, started as a user starts it: a profile with auto-stop and auto-close,
// one press of "Start", and the countdown ends the run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/quellmark.h"
#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"
#include "support/manual_time.h"
#include "support/program_copy.h"
#include "support/recording_dialogs.h"
#include "support/seam_services.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, so the comparison at the end of the test sees even a changed space or
// line ending. A file that can't be opened gives an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder goes into the JSON text as it is, with no escaping, so its path must hold no quote or
// backslash. The test later compares the file with this very text, layout included.
std::string auto_close_settings(const fs::path& save_folder) {
  return R"({
    "__last_selected__": "Watch",
    "__window_scale__": 1.0,
    "__window_geometry__": ")" +
         std::string(kMainWindowGeometry) + R"(",
    "Watch": {
        "save_path": ")" +
         save_folder.string() + R"(",
        "screenshot_area": "0,0,200,200",
        "monitor_area": "0,0,200,200",
        "sensitivity": 50,
        "min_interval": 0.0,
        "auto_stop_enabled": true,
        "auto_stop_minutes": 0.05,
        "auto_close": true,
        "intermittent_seconds": 5.0,
        "intermittent_minutes": 10.0
    }
})";
}

// Where "Start" lies in the main window, from the same window built in this process on the
// same settings: the program lays out its window the same way every time.
QPoint start_button_offset(const std::string& settings) {
  // A folder of its own, emptied first, keeps remains of an aborted run from the window built
  // here.
  const fs::path dir = fs::temp_directory_path() / "qmrk-e2e-auto-close-layout";
  fs::remove_all(dir);
  fs::create_directories(dir / "app" / "data");
  std::ofstream(dir / "app" / "data" / "settings.json") << settings;
  ManualClock clock;
  ManualTimers timers(clock);
  RecordingDialogs dialogs;
  const Services services = seam_services(clock, timers, dialogs, dir);
  QPoint offset;
  {
    // The inner block destroys the application before the pending events are run and its folder is
    // removed; only the offset outlives it.
    Quellmark app(services);
    EXPECT_TRUE(wait_until([&] { return app.window_geometry_text() == kMainWindowGeometry; }))
        << app.window_geometry_text();
    // Shows that the profile was really read from the file; a window on default settings could lay
    // out its buttons differently.
    EXPECT_TRUE(app.form().auto_close_var.get());
    const QPushButton* start = control<QPushButton>(*app.window(), "start_button");
    // The centre of the button relative to the window's top left corner, the same origin that
    // "mousemove --window" counts from.
    offset = start->mapTo(app.window(), start->rect().center());
  }
  QCoreApplication::processEvents();
  fs::remove_all(dir);
  return offset;
}

// The countdown's close is the window's close: the profile and the window's place are saved.
TEST(AutoClose, CountdownEndsTheProgramWithZeroAndSavesAsClosingDoes) {
  ProgramCopy program("e2e-auto-close");
  const fs::path shots = program.cwd() / "shots";
  const std::string settings = auto_close_settings(shots);
  const fs::path settings_file = program.app_dir() / "data" / "settings.json";
  fs::create_directories(settings_file.parent_path());
  std::ofstream(settings_file) << settings;
  const QPoint start = start_button_offset(settings);

  program.start();
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()...")) << program.stderr_text();
  const std::string window = main_window_id();
  ASSERT_FALSE(window.empty());
  QElapsedTimer since_press;
  since_press.start();
  run_tool("xdotool", {"mousemove", "--window", QString::fromStdString(window),
                       QString::number(start.x()), QString::number(start.y()), "click", "1"});

  EXPECT_EQ(program.wait_for_exit(), 0) << program.stderr_text();
  // 0.05 minutes from the press.
  EXPECT_GE(since_press.elapsed(), 3000);
  const std::vector<std::string>& lines = program.lines();
  const auto printed = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(printed("Started capture"));
  EXPECT_TRUE(printed("Stopped capture"));
  EXPECT_EQ(lines.back(), "Mainloop ended");
  ASSERT_TRUE(fs::exists(shots));
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(shots)) {
    files.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with("capture_") && files[0].ends_with("_0.png")) << files[0];
  EXPECT_TRUE(printed("Saved setting: Watch"));
  std::string output;
  for (const std::string& line : lines) output += line + "\n";
  const std::string saved = read_text(settings_file);
  for (const std::string& member : std::vector<std::string>{
           "\"__last_selected__\": \"Watch\"", "\"auto_stop_enabled\": true",
           "\"auto_stop_minutes\": 0.05", "\"auto_close\": true", "\"min_interval\": 0.0",
           "\"save_path\": \"" + shots.string() + "\"",
           "\"__window_geometry__\": \"" + std::string(kMainWindowGeometry) + "\""}) {
    EXPECT_NE(saved.find(member), std::string::npos) << member << " not in\n" << saved << output;
  }
  EXPECT_FALSE(fs::exists(settings_file.string() + ".bak"));
}

}  // namespace
}  // namespace qmrk::testing
