#pragma once

// The whole program object in this process, driven through its buttons on a virtual display,
// with real grabs of a window the test paints. Message boxes are answered by a recorder and
// the timers wait for the test to move the clock.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/quellmark.h"
#include "platform/screen_grab.h"
#include "support/event_wait.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"
#include "support/seam_services.h"
#include "ui/char_width.h"
#include "ui/main_window.h"

class QAbstractButton;
class QLineEdit;

namespace qmrk::testing {

// A frameless top-level window the window manager leaves alone, at a fixed place, showing a
// colour with a per-pixel pattern over it: a grab of the wrong place or of a stale frame shows.
class ColourWindow : public QWidget {
 public:
  explicit ColourWindow(const QRect& place);
  void set_colour(const QColor& colour);
  // Paints a rectangle (window coordinates) in one colour over the pattern.
  void paint_patch(const QRect& patch, const QColor& colour);
  // What a grab of `rect` (screen pixels, inside the window) must give.
  platform::RgbImage expected(const platform::ScreenRect& rect) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// Colours whose grey levels lie far apart, so that any change between two of them counts as
// significant at the default sensitivity.
const std::vector<QColor>& distinct_colours();

// The main window sits right of the painted window and never covers the two areas.
inline constexpr const char* kMainWindowGeometry = "1024x768+800+200";
inline constexpr const char* kMonitorArea = "0,0,200,200";
inline constexpr const char* kScreenshotArea = "20,30,260,190";
inline const QRect kPaintedPlace{0, 0, 320, 240};

// The lines printed to standard output while `action` ran.
std::vector<std::string> printed_during(const std::function<void()>& action);
int count_lines(const std::vector<std::string>& lines, const std::string& line);
// Passes that compared with the last saved picture (every pass but the first of a process).
int compared_passes(const std::vector<std::string>& lines);
// Passes that saved a file.
int saves(const std::vector<std::string>& lines);

// With QMRK_TEST_SHOTS naming a folder, the screen is kept there as `name`.png, once other
// programs have had a moment to draw what they were just told: pictures for a person to look
// at, taken only when asked for.
void keep_screen(const char* name);

// Reads a saved PNG as tightly packed RGB.
platform::RgbImage read_png(const std::filesystem::path& file);

class CaptureRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the program object on the app folder as it stands, places its window and lets the
  // start-up timers run.
  void start_app();
  ui::MainWindow& w() { return *app_->window(); }

  // A save path typed into its entry and both areas set, as after choosing them on the screen.
  void prepare_capture(const std::string& interval = "0");
  void press(QAbstractButton* button);
  void type_into(QLineEdit* entry, const std::string& text);
  void advance(std::chrono::milliseconds by) { timers_.advance(by); }
  // Waits until no saved pass's file is being written (pressing and advancing do).
  void settle_saves();

  // Shows the painted window in `colour` and waits until a grab shows it.
  void show_colour(const QColor& colour);
  // Waits until a grab of the painted window shows what it was last told to paint.
  void wait_until_painted();
  // The next colour of distinct_colours(), shown as show_colour does.
  void change_colour();

  std::filesystem::path shots() const { return dir_ / "shots"; }
  // Where the program keeps settings.json, the app folder's data folder.
  std::filesystem::path app_dir_data() const { return dir_ / "app" / "data"; }
  // The names of the capture files in the save folder, sorted.
  std::vector<std::string> saved_files() const;
  std::string file_name(const std::string& suffix) const {
    return "capture_20250302_140500_" + suffix + ".png";
  }

  bool watching() const { return app_->capture_controllers().watch.capture_active(); }
  bool intermittent_running() const {
    return app_->capture_controllers().intermittent.intermittent_active();
  }
  void expect_watch_buttons_idle();
  void expect_boxes(const std::vector<std::pair<std::string, std::string>>& title_and_text);

  std::filesystem::path dir_;
  ManualClock clock_;
  ManualTimers timers_{clock_};
  RecordingDialogs dialogs_;
  Services services_;
  std::unique_ptr<Quellmark> app_;
  std::unique_ptr<platform::ScreenGrabber> grabber_;
  std::unique_ptr<ColourWindow> painted_;
  std::size_t next_colour_ = 0;
};

}  // namespace qmrk::testing
