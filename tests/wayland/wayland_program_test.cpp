// The real program on a Wayland desktop (the private headless one of wayland-session): its
// hotkey cannot be registered there and says how to do without; `qmrk --single-shot` asks the
// running copy for a single shot, which comes through the portal's screen cast, and the
// desktop's permission is kept in settings.json for the next run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "capture/saved_files.h"
#include "support/event_wait.h"
#include "support/program_copy.h"
#include "wayland/cast_ending.h"
#include "wayland/grim_area.h"

namespace qmrk {
namespace {

namespace fs = std::filesystem;
using testing::ProgramCopy;

const QColor kBackdropGreen(20, 160, 90);

// Tiled over the whole output, in one colour: what the program's screenshot area shows.
class Backdrop : public QWidget {
 public:
  // Tiled where the desktop puts it; or full-screen on `screen`.
  explicit Backdrop(QScreen* screen = nullptr) {
    if (screen == nullptr) {
      show();
      return;
    }
    setGeometry(screen->geometry());
    winId();
    windowHandle()->setScreen(screen);
    showFullScreen();
  }
  bool painted() const { return painted_; }
  void paint_in(const QColor& colour) {
    colour_ = colour;
    painted_ = false;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter(this).fillRect(rect(), colour_);
    painted_ = true;
  }

 private:
  QColor colour_ = kBackdropGreen;
  bool painted_ = false;
};

// The desktop itself: grim's picture of the outputs, as the compositor composes them in its own
// time from what the windows committed.
QImage desktop_picture() {
  const QString path =
      QString::fromStdString((fs::temp_directory_path() / "wayland-desktop.png").string());
  QProcess grim;
  grim.start("grim", {path});
  if (!grim.waitForFinished(static_cast<int>(testing::kEventPatience.count())) ||
      grim.exitCode() != 0) {
    return {};
  }
  return QImage(path);
}

// Whether the desktop shows the backdrop's colour at `at` (where the screenshot area lies).
bool desktop_shows_backdrop(const QColor& colour = kBackdropGreen, QPoint at = QPoint(10, 20)) {
  const QImage desktop = desktop_picture();
  return !desktop.isNull() && desktop.pixelColor(at) == colour;
}

// The titles of the windows the compositor shows.
std::vector<std::string> shown_window_titles() {
  QProcess swaymsg;
  swaymsg.start("swaymsg", {"-r", "-t", "get_tree"});
  if (!swaymsg.waitForFinished(testing::kProgramPatienceMs) || swaymsg.exitCode() != 0) return {};
  const nlohmann::json tree =
      nlohmann::json::parse(swaymsg.readAllStandardOutput().toStdString(), nullptr, false);
  std::vector<std::string> titles;
  const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
    if (!node.is_object()) return;
    if (node.value("visible", false) && node.contains("name") && node["name"].is_string()) {
      titles.push_back(node["name"].get<std::string>());
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
      if (node.contains(children)) {
        for (const nlohmann::json& child : node[children]) visit(child);
      }
    }
  };
  visit(tree);
  return titles;
}

bool any_line_starts(ProgramCopy& program, const std::string& prefix) {
  const auto& lines = program.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

std::vector<fs::path> single_shots(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().ends_with("_single.png")) files.push_back(entry.path());
  }
  return files;
}

// Starts a second `qmrk` with `arguments`, which asks the running copy.
void start_asking(ProgramCopy& program, QProcess& asking, const QStringList& arguments) {
  QStringList environment = QProcess::systemEnvironment();
  environment << ("HOME=" +
                  QString::fromStdString((program.app_dir().parent_path() / "home").string()));
  asking.setEnvironment(environment);
  asking.setWorkingDirectory(QString::fromStdString(program.cwd().string()));
  asking.start(QString::fromStdString((program.app_dir() / "qmrk").string()), arguments);
}

// Asks the running copy and waits for its answer: the exit status, the output in `output`.
int ask(ProgramCopy& program, const QStringList& arguments, std::string& output) {
  QProcess asking;
  start_asking(program, asking, arguments);
  EXPECT_TRUE(asking.waitForFinished(testing::kProgramPatienceMs));
  output = asking.readAllStandardOutput().toStdString();
  return asking.exitCode();
}

int ask_for_single_shot(ProgramCopy& program, std::string& output) {
  return ask(program, {"--single-shot"}, output);
}

std::size_t count_lines(ProgramCopy& program, const std::string& prefix) {
  const auto& lines = program.lines();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(),
                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// The desktop's screen casts now running: PipeWire nodes of the wlroots portal.
int screen_cast_nodes() {
  QProcess cli;
  cli.start("pw-cli", {"ls", "Node"});
  if (!cli.waitForFinished(testing::kProgramPatienceMs) || cli.exitCode() != 0) return -1;
  return static_cast<int>(
      cli.readAllStandardOutput().count("node.name = \"xdg-desktop-portal-wlr\""));
}

int lines_in_session_file(const char* name) {
  std::ifstream file(fs::path(std::getenv("QMRK_SESSION_DIR")) / name);
  int count = 0;
  for (std::string line; std::getline(file, line);) ++count;
  return count;
}

std::vector<fs::path> watch_captures(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("capture_") && !name.ends_with("_single.png")) {
      files.push_back(entry.path());
    }
  }
  return files;
}

int chooser_runs() { return lines_in_session_file("chooser-runs"); }

// Closes the program's box titled "Error" as the user closes a window; the compositor may not
// list it yet at the first try.
bool close_error_box() {
  return testing::wait_until(
      [] {
        QProcess swaymsg;
        swaymsg.start("swaymsg", {"[title=\"^Error$\"]", "kill"});
        return swaymsg.waitForFinished(testing::kProgramPatienceMs) && swaymsg.exitCode() == 0;
      },
      testing::kProgramPatienceMs);
}

std::string profile_settings(const fs::path& shots, const std::string& token_member,
                             const std::string& area = "10,20,210,170") {
  return R"({
    )" + token_member +
         R"(
    "__last_selected__": "Desk",
    "Desk": {
        "save_path": ")" +
         shots.string() + R"(",
        "screenshot_area": ")" +
         area + R"(",
        "monitor_area": ")" +
         area + R"(",
        "manual_capture_shortcut": {"ctrl": true, "alt": true, "shift": true, "key": "C"}
    }
})";
}

void wait_for_backdrop(Backdrop& backdrop) {
  // Painted and handed to the compositor before the test stops running its own event loop.
  ASSERT_TRUE(testing::wait_until([&] { return backdrop.painted(); }));
  ASSERT_TRUE(testing::wait_until([&] {
    QCoreApplication::processEvents();
    return desktop_shows_backdrop();
  })) << "the compositor never showed the backdrop";
}

// The desktop as the user sees it when asking for a shot once the program has started: the box
// gone, the program's window shown at its place (floating, centred on the output), the
// backdrop in the screenshot area.
void settle_desktop(Backdrop& backdrop) {
  ASSERT_TRUE(testing::wait_until([] {
    const std::vector<std::string> titles = shown_window_titles();
    return std::find(titles.begin(), titles.end(), "QMRK") != titles.end() &&
           std::find(titles.begin(), titles.end(), "Error") == titles.end();
  })) << "the box stayed open or the program's window never came";
  ASSERT_TRUE(testing::wait_until([] {
    const QImage desktop = desktop_picture();
    return !desktop.isNull() &&
           desktop.pixelColor(desktop.width() / 2, desktop.height() / 2) != kBackdropGreen;
  })) << "the compositor never showed the program's window";
  // sway (1.7) draws a window it has just mapped at the output's top-left corner in one of
  // the buffers it composes the output into, where the window never stands, and leaves it
  // there: a screen cast's first picture, copied from that buffer, showed the closed box over
  // the screenshot area while grim, given another buffer, showed the backdrop. A redrawn
  // backdrop makes the compositor redraw the whole output in every buffer it uses next.
  backdrop.paint_in(kBackdropGreen);
  wait_for_backdrop(backdrop);
}

TEST(WaylandProgram, SingleShotFromTheCommandLineThroughTheScreenCast) {
  Backdrop backdrop;
  wait_for_backdrop(backdrop);
  ProgramCopy program("wayland-single-shot");
  const fs::path shots = program.cwd() / "shots";
  const fs::path settings = program.app_dir() / "data" / "settings.json";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << profile_settings(shots, "");

  std::string output;
  EXPECT_EQ(ask_for_single_shot(program, output), 1) << "no copy runs yet";
  EXPECT_NE(output.find("QMRK is not running"), std::string::npos) << output;

  program.start();
  // The hotkey cannot be had here; the reason names the way out, in a box the user closes.
  const auto refused = program.wait_for_line_starting("Error registering hotkey: ");
  ASSERT_TRUE(refused.has_value())
      << ::testing::PrintToString(program.lines()) << program.stderr_text();
  EXPECT_NE(refused->find("qmrk --single-shot"), std::string::npos) << *refused;
  ASSERT_TRUE(close_error_box());
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."))
      << ::testing::PrintToString(program.lines()) << program.stderr_text();
  settle_desktop(backdrop);

  ASSERT_EQ(ask_for_single_shot(program, output), 0) << output;
  ASSERT_TRUE(program.wait_for_line_starting("Single shot captured: ").has_value())
      << program.stderr_text();
  const std::vector<fs::path> files = single_shots(shots);
  ASSERT_EQ(files.size(), 1U);
  const platform::RgbImage shot = testing::decode_png(files.front());
  ASSERT_EQ(shot.width, 200);
  ASSERT_EQ(shot.height, 150);
  EXPECT_EQ(QColor(shot.rgb[0], shot.rgb[1], shot.rgb[2]), kBackdropGreen);
  EXPECT_FALSE(any_line_starts(program, "Error taking single shot"));
  // The status said what the shot waited for while the desktop was asked.
  EXPECT_TRUE(any_line_starts(program, "Waiting for the desktop to share the screen"));

  // The desktop's permission is kept for the next run, beside the profiles.
  const nlohmann::json saved = nlohmann::json::parse(std::ifstream(settings));
  ASSERT_TRUE(saved.contains("__screen_cast_token__")) << saved.dump();
  EXPECT_TRUE(saved["__screen_cast_token__"].is_string());
  EXPECT_TRUE(saved.contains("Desk"));
}

// The desktop ends the cast (its screen-cast backend stops): the next single shot says so
// instead of saving the last picture it had, and the one after opens a new cast, restored
// from the token without asking, in the same run. The token the desktop gave in place of a
// stale one is kept for the next run.
TEST(WaylandProgram, ANewCastAfterTheDesktopEndedTheSharingAndTheRenewedTokenKept) {
  Backdrop backdrop;
  wait_for_backdrop(backdrop);
  ProgramCopy program("wayland-cast-ended");
  const fs::path shots = program.cwd() / "shots";
  const fs::path settings = program.app_dir() / "data" / "settings.json";
  fs::create_directories(settings.parent_path());
  // A token of an earlier desktop that this one does not know: it asks, and grants anew.
  const std::string stale = "6f1c3e0a-1b2c-4d5e-8f90-123456789abc";
  std::ofstream(settings) << profile_settings(shots,
                                              R"("__screen_cast_token__": ")" + stale + R"(",)");
  program.start();
  ASSERT_TRUE(program.wait_for_line_starting("Error registering hotkey: ").has_value());
  ASSERT_TRUE(close_error_box());
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."));

  std::string output;
  ASSERT_EQ(ask_for_single_shot(program, output), 0) << output;
  ASSERT_TRUE(program.wait_for_line_starting("Single shot captured: ").has_value())
      << ::testing::PrintToString(program.lines());
  const nlohmann::json renewed = nlohmann::json::parse(std::ifstream(settings));
  ASSERT_TRUE(renewed.contains("__screen_cast_token__")) << renewed.dump();
  const std::string token = renewed["__screen_cast_token__"].get<std::string>();
  EXPECT_FALSE(token.empty());
  EXPECT_NE(token, stale) << "the desktop's new token was not kept";
  const int asked = chooser_runs();

  ASSERT_TRUE(testing::end_every_cast_from_the_desktop()) << "the desktop could not end the cast";
  const std::size_t before = program.lines().size();
  ASSERT_EQ(ask_for_single_shot(program, output), 0) << output;
  const auto ended = program.wait_for_line_starting("Error taking single shot: ", before);
  ASSERT_TRUE(ended.has_value()) << ::testing::PrintToString(program.lines());
  EXPECT_NE(ended->find("ended the screen sharing"), std::string::npos) << *ended;
  ASSERT_TRUE(close_error_box());

  const std::size_t after_end = program.lines().size();
  ASSERT_EQ(ask_for_single_shot(program, output), 0) << output;
  ASSERT_TRUE(program.wait_for_line_starting("Single shot captured: ", after_end).has_value())
      << ::testing::PrintToString(program.lines()) << program.stderr_text();
  EXPECT_EQ(chooser_runs(), asked) << "the new cast asked the user again";
  EXPECT_FALSE(single_shots(shots).empty());
}

// Every line the program printed, one a line, for a failure's message.
std::string printed(ProgramCopy& program) {
  std::string text;
  for (const std::string& line : program.lines()) text += line + "\n";
  return text + program.stderr_text();
}

// Started and running up to its event loop, the box about the missing hotkey closed.
void start_to_event_loop(ProgramCopy& program) {
  program.start();
  ASSERT_TRUE(program.wait_for_line_starting("Error registering hotkey: ").has_value())
      << ::testing::PrintToString(program.lines()) << program.stderr_text();
  ASSERT_TRUE(close_error_box());
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."))
      << ::testing::PrintToString(program.lines()) << program.stderr_text();
}

fs::path settings_file(ProgramCopy& program) {
  return program.app_dir() / "data" / "settings.json";
}

// Gives the copy a settings file whose profile "Desk" watches `area` and saves into the copy's
// folder "shots", which it returns.
fs::path give_profile(ProgramCopy& program, const std::string& area = "10,20,210,170") {
  const fs::path shots = program.cwd() / "shots";
  fs::create_directories(settings_file(program).parent_path());
  std::ofstream(settings_file(program)) << profile_settings(shots, "", area);
  return shots;
}

// The one file the watch saved holds `colour` and the same pixels as grim's picture of `area`.
void expect_one_capture_like_grim(const fs::path& shots, const QRect& area, const QColor& colour) {
  const std::vector<fs::path> files = watch_captures(shots);
  ASSERT_EQ(files.size(), 1U);
  const platform::RgbImage saved = testing::decode_png(files.front());
  EXPECT_EQ(testing::differing_pixels(saved, testing::grim_area(area)), 0)
      << "the file differs from grim -g of the same area";
  ASSERT_FALSE(saved.rgb.empty());
  EXPECT_EQ(QColor(saved.rgb[0], saved.rgb[1], saved.rgb[2]), colour);
}

// Stop closes the desktop's cast (its PipeWire stream goes, and with it the desktop's sharing
// indicator); the next Start opens a new one from the kept token, without asking, and its
// first picture is the screen as it is now, the same pixels as grim's.
TEST(WaylandProgram, StopClosesTheCastAndTheNextStartOpensOneWithoutAsking) {
  Backdrop backdrop;
  wait_for_backdrop(backdrop);
  ProgramCopy program("wayland-cast-closed");
  const fs::path shots = give_profile(program);
  start_to_event_loop(program);

  std::string output;
  ASSERT_EQ(ask(program, {"--start", "Desk"}, output), 0) << output;
  ASSERT_TRUE(program.wait_for_line_starting("Captured screenshot: ").has_value())
      << printed(program);
  EXPECT_EQ(screen_cast_nodes(), 1) << "no cast while watching";
  const int asked = chooser_runs();

  const std::size_t before_stop = program.lines().size();
  ASSERT_EQ(ask(program, {"--stop"}, output), 0) << output;
  ASSERT_TRUE(
      program
          .wait_for_line_starting("Screen access closed: no watch or intermittent run", before_stop)
          .has_value())
      << printed(program);
  EXPECT_TRUE(testing::poll_until([] { return screen_cast_nodes() == 0; }))
      << "the desktop's cast stayed open after Stop";

  // Drawn while no cast runs: the next cast's first picture must show it.
  const QColor blue(30, 60, 200);
  backdrop.paint_in(blue);
  ASSERT_TRUE(testing::wait_until([&] {
    QCoreApplication::processEvents();
    return backdrop.painted() && desktop_shows_backdrop(blue);
  }));
  for (const fs::path& file : watch_captures(shots)) fs::remove(file);
  const std::size_t before_start = program.lines().size();
  ASSERT_EQ(ask(program, {"--start", "Desk"}, output), 0) << output;
  ASSERT_TRUE(program.wait_for_line_starting("Captured screenshot: ", before_start).has_value())
      << printed(program);
  EXPECT_EQ(chooser_runs(), asked) << "the new cast asked the user again";
  expect_one_capture_like_grim(shots, QRect(10, 20, 200, 150), blue);
  ASSERT_EQ(ask(program, {"--stop"}, output), 0) << output;
}

// While the desktop's question is open (the chooser does not answer), the status says so, and
// Stop ends the wait at once: the watch is idle, no box tells of a failure, and the answer
// that comes later starts no cast.
TEST(WaylandProgram, StopEndsTheWaitForTheDesktopsAnswerAtOnce) {
  Backdrop backdrop;
  wait_for_backdrop(backdrop);
  ProgramCopy program("wayland-stop-waiting");
  const fs::path shots = give_profile(program);
  start_to_event_loop(program);

  const fs::path hold = fs::path(std::getenv("QMRK_SESSION_DIR")) / "hold";
  std::ofstream(hold) << "\n";
  const int asked = chooser_runs();
  const int answered = lines_in_session_file("chooser-answers");
  QProcess starting;
  start_asking(program, starting, {"--start", "Desk"});
  ASSERT_TRUE(testing::poll_until([&] { return chooser_runs() == asked + 1; }))
      << "the desktop never asked";
  std::string output;
  ASSERT_EQ(ask(program, {"--status"}, output), 0) << output;
  EXPECT_NE(output.find("Waiting for the desktop to share the screen"), std::string::npos)
      << output;

  const std::size_t before_stop = program.lines().size();
  ASSERT_EQ(ask(program, {"--stop"}, output), 0) << output;
  EXPECT_NE(output.find("Stopped the watch"), std::string::npos) << output;
  EXPECT_EQ(output.find("Waiting for the desktop"), std::string::npos) << output;
  ASSERT_TRUE(
      program.wait_for_line_starting("Stopped waiting for the desktop's screen: ", before_stop)
          .has_value())
      << printed(program);
  // The start that waited has its answer now, while the question is still open.
  ASSERT_TRUE(starting.state() == QProcess::NotRunning ||
              starting.waitForFinished(testing::kProgramPatienceMs));
  EXPECT_EQ(lines_in_session_file("chooser-answers"), answered) << "the question was answered";
  EXPECT_EQ(ask(program, {"--status"}, output), 1) << "not watching: " << output;
  EXPECT_NE(output.find("Idle"), std::string::npos) << output;
  EXPECT_EQ(output.find("Waiting for the desktop"), std::string::npos) << output;

  // The user answers late: the program takes nothing from it, and the desktop's cast ends.
  fs::remove(hold);
  ASSERT_TRUE(testing::poll_until(
      [&] { return lines_in_session_file("chooser-answers") == answered + 1; }));
  EXPECT_TRUE(testing::poll_until([] { return screen_cast_nodes() == 0; }))
      << "the late answer left a cast running";
  const auto& lines = program.lines();
  EXPECT_TRUE(std::none_of(lines.begin() + static_cast<std::ptrdiff_t>(before_stop), lines.end(),
                           [](const std::string& line) {
                             return line.starts_with("Error") || line.starts_with("Captured");
                           }))
      << printed(program);
  const nlohmann::json kept = nlohmann::json::parse(std::ifstream(settings_file(program)));
  EXPECT_EQ(kept.value("__screen_cast_token__", std::string()), "") << kept.dump();
}

// Without system-wide hotkeys on this desktop, the box that says so and how to do without
// comes at the first start only; later starts print the line and open no box.
TEST(WaylandProgram, TheMissingHotkeyIsToldInABoxOnce) {
  ProgramCopy program("wayland-hotkey-once");
  const fs::path settings = program.app_dir() / "data" / "settings.json";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << profile_settings(program.cwd() / "shots", "");
  program.start();
  ASSERT_TRUE(program.wait_for_line_starting("Error registering hotkey: ").has_value());
  ASSERT_TRUE(close_error_box());
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."));
  const nlohmann::json told = nlohmann::json::parse(std::ifstream(settings));
  EXPECT_EQ(told.value("__hotkeys_unavailable_told__", false), true) << told.dump();
  // The status line keeps saying it, after the box as without one.
  const std::string kept =
      "No system-wide hotkey on this desktop: bind \"qmrk --single-shot\" to a key";
  std::string output;
  ask(program, {"--status"}, output);
  EXPECT_NE(output.find(kept), std::string::npos) << output;
  program.kill();

  const std::size_t before = program.lines().size();
  program.start();
  const auto line = program.wait_for_line_starting("Error registering hotkey: ", before);
  ASSERT_TRUE(line.has_value()) << ::testing::PrintToString(program.lines());
  EXPECT_NE(line->find("qmrk --single-shot"), std::string::npos) << *line;
  // No box holds the start-up: the event loop runs without anyone closing one.
  EXPECT_TRUE(program.wait_for_line_starting("Calling mainloop()...", before).has_value())
      << ::testing::PrintToString(program.lines());
  ask(program, {"--status"}, output);
  EXPECT_NE(output.find(kept), std::string::npos) << output;
}

// No program is told where the others' windows stand on a Wayland desktop: a watch whose profile
// names windows to pause for says so in its status line, and watches on.
TEST(WaylandProgram, PausingForWindowsIsSaidToBeUnavailable) {
  ProgramCopy program("wayland-pause-for-windows");
  const fs::path settings = program.app_dir() / "data" / "settings.json";
  fs::create_directories(settings.parent_path());
  std::string profile = profile_settings(program.cwd() / "shots", "");
  profile.insert(profile.rfind("}\n}"), ",\n        \"pause_for_windows\": [\"KeePassXC\"]\n    ");
  std::ofstream(settings) << profile;
  program.start({}, {"--start", "Desk"});
  ASSERT_TRUE(program.wait_for_line_starting("Error registering hotkey: ").has_value())
      << ::testing::PrintToString(program.lines()) << program.stderr_text();
  ASSERT_TRUE(close_error_box());
  ASSERT_TRUE(program.wait_for_line("Started capture"))
      << ::testing::PrintToString(program.lines()) << program.stderr_text();
  std::string status;
  ASSERT_EQ(ask(program, {"--status"}, status), 0) << status;
  EXPECT_NE(status.find("Pausing for windows is not available on Wayland: the desktop does not "
                        "tell programs where other windows are"),
            std::string::npos)
      << status;
  EXPECT_EQ(status.find("Paused"), std::string::npos) << status;
}

// Waits, letting this process's windows paint meanwhile, for a line of the program from
// number `from` on that starts with `prefix`.
bool painting_until_line(ProgramCopy& program, const std::string& prefix, std::size_t from) {
  return testing::wait_until([&] {
    QCoreApplication::processEvents();
    const auto& lines = program.lines();
    return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
  });
}

bool swaymsg(const QStringList& command) {
  QProcess sway;
  sway.start("swaymsg", command);
  return sway.waitForFinished(testing::kProgramPatienceMs) && sway.exitCode() == 0;
}

// The second output shows only the backdrop; the program's window is on the first. After Stop
// nothing is drawn on the second, so a new cast of it gets no first picture from the wlroots
// portal (it copies only what was drawn since its last copy): the watch goes on waiting for
// one, and saves the first change that comes, the same pixels as grim's.
TEST(WaylandProgramTwoOutputs, ANewCastOfAStillScreenWaitsForItsFirstPicture) {
  std::ofstream(fs::path(std::getenv("QMRK_SESSION_DIR")) / "share") << "HEADLESS-2\n";
  QScreen* second = nullptr;
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() == "HEADLESS-2") second = screen;
  }
  ASSERT_NE(second, nullptr);
  const QPoint origin = second->geometry().topLeft();
  Backdrop backdrop(second);
  const QPoint probe = origin + QPoint(10, 20);
  ASSERT_TRUE(testing::wait_until([&] {
    QCoreApplication::processEvents();
    return backdrop.painted() && desktop_shows_backdrop(kBackdropGreen, probe);
  })) << "the second output never showed the backdrop";
  ASSERT_TRUE(swaymsg({"focus", "output", "HEADLESS-1"}));

  ProgramCopy program("wayland-still-screen");
  const QRect area(probe, QSize(200, 150));
  const fs::path shots = give_profile(
      program, std::to_string(area.left()) + "," + std::to_string(area.top()) + "," +
                   std::to_string(area.right() + 1) + "," + std::to_string(area.bottom() + 1));
  start_to_event_loop(program);

  std::string output;
  QProcess starting;
  start_asking(program, starting, {"--start", "Desk"});
  // The first cast's first picture: drawn again until the watch has it.
  ASSERT_TRUE(testing::wait_until([&] {
    backdrop.update();
    QCoreApplication::processEvents();
    return any_line_starts(program, "Captured screenshot: ");
  })) << printed(program);
  ASSERT_TRUE(starting.state() == QProcess::NotRunning ||
              starting.waitForFinished(testing::kProgramPatienceMs));
  // A change the watch saves: the portal has copied everything drawn there so far.
  const QColor red(200, 30, 30);
  const std::size_t before_red = program.lines().size();
  backdrop.paint_in(red);
  ASSERT_TRUE(painting_until_line(program, "Captured screenshot: ", before_red))
      << printed(program);
  const int asked = chooser_runs();
  ASSERT_EQ(ask(program, {"--stop"}, output), 0) << output;
  ASSERT_TRUE(testing::poll_until([] { return screen_cast_nodes() == 0; }))
      << "the desktop's cast stayed open after Stop";

  for (const fs::path& file : watch_captures(shots)) fs::remove(file);
  const std::size_t before_start = program.lines().size();
  ASSERT_EQ(ask(program, {"--start", "Desk"}, output), 0) << output;
  ASSERT_TRUE(program
                  .wait_for_line_starting("No picture of the screen yet, the run waits for one: ",
                                          before_start)
                  .has_value())
      << printed(program);
  ask(program, {"--status"}, output);
  EXPECT_NE(output.find("Watching since"), std::string::npos) << output;
  EXPECT_EQ(chooser_runs(), asked) << "the new cast asked the user again";

  const QColor blue(30, 60, 200);
  backdrop.paint_in(blue);
  ASSERT_TRUE(painting_until_line(program, "Captured screenshot: ", before_start))
      << printed(program);
  expect_one_capture_like_grim(shots, area, blue);
  const auto& lines = program.lines();
  EXPECT_TRUE(std::none_of(lines.begin() + static_cast<std::ptrdiff_t>(before_start), lines.end(),
                           [](const std::string& line) { return line.starts_with("Error"); }))
      << printed(program);
  ASSERT_EQ(ask(program, {"--stop"}, output), 0) << output;
}

// Two outputs, and the desktop shares the one that does not hold the screenshot area: the
// single shot says which screen is shared and that the next one asks again; the grant is
// forgotten, and the next single shot lets the user choose, here the right screen.
TEST(WaylandProgramTwoOutputs, TheSharedScreenCanBeChosenAgain) {
  Backdrop backdrop;
  wait_for_backdrop(backdrop);
  ProgramCopy program("wayland-choose-again");
  const fs::path shots = program.cwd() / "shots";
  const fs::path settings = program.app_dir() / "data" / "settings.json";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << profile_settings(shots, "");
  program.start();
  ASSERT_TRUE(program.wait_for_line_starting("Error registering hotkey: ").has_value());
  ASSERT_TRUE(close_error_box());
  ASSERT_TRUE(program.wait_for_line("Calling mainloop()..."));

  // The chooser shares the second output (QMRK_WAYLAND_SHARED); the area is on the first.
  const int asked = chooser_runs();
  std::string output;
  ASSERT_EQ(ask_for_single_shot(program, output), 0) << output;
  const auto refused = program.wait_for_line_starting("Error taking single shot: ");
  ASSERT_TRUE(refused.has_value()) << ::testing::PrintToString(program.lines());
  EXPECT_NE(refused->find("the only screen the desktop shares (HEADLESS-2)"), std::string::npos)
      << *refused;
  EXPECT_NE(refused->find("the next Start asks the desktop again"), std::string::npos) << *refused;
  ASSERT_TRUE(close_error_box());
  const nlohmann::json forgotten = nlohmann::json::parse(std::ifstream(settings));
  EXPECT_EQ(forgotten.value("__screen_cast_token__", std::string()), "") << forgotten.dump();

  // This time the user shares the first output.
  std::ofstream(fs::path(std::getenv("QMRK_SESSION_DIR")) / "share") << "HEADLESS-1\n";
  const std::size_t before = program.lines().size();
  ASSERT_EQ(ask_for_single_shot(program, output), 0) << output;
  ASSERT_TRUE(program.wait_for_line_starting("Single shot captured: ", before).has_value())
      << ::testing::PrintToString(program.lines()) << program.stderr_text();
  EXPECT_EQ(chooser_runs(), asked + 2) << "the desktop was not asked again";
  const nlohmann::json granted = nlohmann::json::parse(std::ifstream(settings));
  EXPECT_NE(granted.value("__screen_cast_token__", std::string()), "");
}

// The whole output watched at the finest threshold a user sets, with the program's window open
// on it: sway tells where the window stands (its IPC, matched by the program's pid), and what
// the window draws there (its status line, the meter, the counter, once a second) is no
// change; a change beside it still saves.
class WaylandOwnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    wait_for_backdrop(backdrop_);
    fs::create_directories(settings_.parent_path());
    std::ofstream(settings_) << R"({
    "__last_selected__": "Whole",
    "Whole": {
        "save_path": ")" << shots_.string()
                             << R"(",
        "screenshot_area": "0,0,1920,1080",
        "monitor_area": "0,0,1920,1080",
        "min_interval": 0.0,
        "pixel_tolerance": 10,
        "min_changed_percent": 0.01,
        "manual_capture_shortcut": {"ctrl": true, "alt": true, "shift": true, "key": "C"}
    }
})";
  }

  void start_program(const QStringList& environment = {}) {
    program_.start(environment);
    ASSERT_TRUE(program_.wait_for_line_starting("Error registering hotkey: ").has_value())
        << ::testing::PrintToString(program_.lines()) << program_.stderr_text();
    ASSERT_TRUE(close_error_box());
    ASSERT_TRUE(program_.wait_for_line("Calling mainloop()..."));
    // The box is gone from the screen before the watch begins, in every buffer the compositor
    // composes the output into: only the window stays.
    settle_desktop(backdrop_);
  }

  // Starts the watch of the whole output and lets it run `passes` passes after its first.
  void watch(std::size_t passes) {
    std::string output;
    ASSERT_EQ(ask(program_, {"--start", "Whole"}, output), 0) << output;
    const std::size_t first = count_lines(program_, "Change Detection Metrics:");
    ASSERT_TRUE(testing::wait_until(
        [&] { return count_lines(program_, "Change Detection Metrics:") >= first + passes; },
        2 * testing::kProgramPatienceMs))
        << ::testing::PrintToString(program_.lines());
  }

  // With QMRK_TEST_SHOTS set, the desktop's picture is kept there under this name, for a look.
  static void keep_desktop(const std::string& name) {
    const char* folder = std::getenv("QMRK_TEST_SHOTS");
    if (folder == nullptr) return;
    QProcess grim;
    grim.start("grim", {QString::fromStdString((fs::path(folder) / (name + ".png")).string())});
    grim.waitForFinished(testing::kProgramPatienceMs);
  }

  std::string status() {
    std::string output;
    ask(program_, {"--status"}, output);
    return output;
  }

  Backdrop backdrop_;
  ProgramCopy program_{"wayland-own-windows"};
  const fs::path shots_ = program_.cwd() / "shots";
  const fs::path settings_ = program_.app_dir() / "data" / "settings.json";
};

TEST_F(WaylandOwnWindows, TheWindowsOwnDrawingIsNoChangeAndAChangeBesideItSaves) {
  start_program();
  // Ten seconds of passes: the window redraws its status line ten times meanwhile.
  watch(100);
  EXPECT_EQ(count_lines(program_, "Captured screenshot: "), 1U)
      << "the window's own drawing was taken as a change";
  const std::string line = status();
  EXPECT_EQ(line.find("own windows cannot be left out"), std::string::npos) << line;
  keep_desktop("wayland-watch-own-window-left-out");

  const std::size_t saved = count_lines(program_, "Captured screenshot: ");
  backdrop_.paint_in(QColor(200, 40, 40));
  ASSERT_TRUE(
      testing::wait_until([&] { return count_lines(program_, "Captured screenshot: ") > saved; },
                          2 * testing::kProgramPatienceMs))
      << "a change beside the window was not saved";
}

// Where the compositor does not tell (GNOME's and KDE's sessions; here sway's socket is not
// named), the status line says once, for the whole watch, that nothing can be left out.
TEST_F(WaylandOwnWindows, ADesktopThatDoesNotTellIsSaidSo) {
  start_program({"SWAYSOCK="});
  // Past a second of passes: the window has drawn its status line again meanwhile.
  watch(15);
  const std::string line = status();
  EXPECT_NE(line.find("own windows cannot be left out here"), std::string::npos) << line;
  keep_desktop("wayland-watch-own-windows-unknown");
  EXPECT_EQ(line.find("own windows cannot be left out here"),
            line.rfind("own windows cannot be left out here"))
      << line;
  EXPECT_TRUE(any_line_starts(program_,
                              "Own windows cannot be left out: this desktop does not "
                              "tell where the program's windows stand"));
}

}  // namespace
}  // namespace qmrk
