// Capture passes and single shots with real grabs of windows on a virtual display, real
// files in a real folder, and a clock the test moves.
#include "capture/capture_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "capture/picture_preview.h"
#include "core/log_file.h"
#include "painted_window.h"
#include "saved_files.h"
#include "support/log_capture.h"
#include "support/manual_time.h"

namespace qmrk::capture {
namespace {

namespace fs = std::filesystem;
using platform::RgbImage;
using ::testing::HasSubstr;

const ScreenLayout kScale1 = ScreenLayout::with_one_scale(1.0);

// Black, against the noise of the patterns: every pixel of it counts as changed.
RgbImage black(int width, int height) {
  return RgbImage{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 0)};
}

class CaptureEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor_window.paint(monitor_picture);
    screenshot_window.paint(screenshot_picture);
  }

  CaptureRequest request(int sensitivity = 50) const {
    return CaptureRequest{
        monitor_area, screenshot_area, sensitivity, folder, ScreenLayout::with_one_scale(1.0),
        ignore_areas, own_windows};
  }

  // One pass; returns its result and what it printed.
  std::pair<CaptureResult, std::string> pass(int sensitivity = 50) {
    ::qmrk::testing::LogCapture logged;
    CaptureResult result = engine.perform_capture(request(sensitivity), *grabber, clock);
    return {result, logged.text()};
  }

  testing::ManualClock clock;
  CaptureEngine engine{clock.seconds()};
  std::unique_ptr<platform::ScreenGrabber> grabber = platform::make_screen_grabber();
  testing::PaintedWindow monitor_window{0, 0, 200, 100};
  testing::PaintedWindow screenshot_window{300, 0, 120, 90};
  const RgbImage monitor_picture = testing::make_pattern(200, 100, 1);
  const RgbImage screenshot_picture = testing::make_pattern(120, 90, 2);
  std::string monitor_area = "0,0,200,100";
  std::string screenshot_area = "300,0,420,90";
  std::vector<std::string> ignore_areas;
  std::vector<platform::ScreenRect> own_windows;
  testing::ScratchFolder scratch;
  const fs::path folder = scratch.path();
};

TEST_F(CaptureEngineTest, TheFirstPassSavesTheScreenshotAreaWithoutComparing) {
  clock.advance(std::chrono::milliseconds(1500));
  const auto [result, output] = pass(1);  // even at the lowest sensitivity
  EXPECT_TRUE(result.saved);
  EXPECT_EQ(result.file, folder / "capture_20250302_140500_0.png");
  EXPECT_EQ(output, "Captured screenshot: capture_20250302_140500_0.png\n");
  EXPECT_TRUE(testing::decode_png(result.file).rgb == screenshot_picture.rgb);
  EXPECT_EQ(engine.capture_count(), 1);
  EXPECT_EQ(engine.last_capture_time(), clock.seconds());
  ASSERT_NE(engine.previous_screenshot(), nullptr);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);
  EXPECT_EQ(testing::names_in(folder), (std::set<std::string>{"capture_20250302_140500_0.png"}));
}

TEST_F(CaptureEngineTest, AnUnchangedAreaPrintsTheMetricsAndSavesNothing) {
  pass();
  clock.advance(std::chrono::milliseconds(2345));
  const auto [result, output] = pass(100);
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(output,
            "\n"
            "Change Detection Metrics:\n"
            "Time since last capture: 2.35s\n"
            "Changed pixels: 0\n"
            "Total pixels: 20000\n"
            "Percent changed: 0.00%\n"
            "Threshold (from sensitivity 100): 1.00%\n"
            "Significant change detected: False\n");
  EXPECT_EQ(engine.capture_count(), 1);
  EXPECT_EQ(testing::names_in(folder).size(), 1u);
}

// Hours of an unchanged watch: the console shows every pass's block, the log file one.
TEST_F(CaptureEngineTest, UnchangedPassesShowEveryBlockOnTheConsoleAndOneInTheLogFile) {
  const fs::path log_path = scratch.path() / "log" / "qmrk.log";
  fs::create_directories(log_path.parent_path());
  RotatingLogFile log_file(log_path);
  add_log_sink(log_file);
  pass();
  ::testing::internal::CaptureStdout();
  constexpr int kPasses = 40;
  for (int i = 0; i < kPasses; ++i) {
    clock.advance(std::chrono::milliseconds(700));
    pass(100);
  }
  monitor_window.paint(black(200, 60));
  pass(100);
  const std::string console = ::testing::internal::GetCapturedStdout();
  remove_log_sink(log_file);

  const auto count = [](const std::string& text, std::string_view what) {
    int found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(count(console, "Change Detection Metrics:\n"), kPasses + 1);
  std::ifstream in(log_path, std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The unchanged passes' first block, and the changed one.
  EXPECT_EQ(count(logged, "Change Detection Metrics:\n"), 2) << logged;
  EXPECT_EQ(count(logged, "Time since last capture: 0.70s\n"), 1) << logged;
  EXPECT_EQ(count(logged, "Significant change detected: True\n"), 1) << logged;
}

TEST_F(CaptureEngineTest, AChangeSavesAgainAndTwoSavesInOneSecondGetTheirOwnNames) {
  pass();
  const double first_capture = engine.last_capture_time();
  monitor_window.paint(black(200, 60));  // 60 % of the area and more
  clock.advance(std::chrono::milliseconds(300));
  const auto [result, output] = pass();
  EXPECT_TRUE(result.saved);
  EXPECT_THAT(output, HasSubstr("Threshold (from sensitivity 50): 51.00%\n"
                                "Significant change detected: True\n"
                                "Captured screenshot: capture_20250302_140500_1.png\n"));
  EXPECT_EQ(engine.capture_count(), 2);
  EXPECT_GT(engine.last_capture_time(), first_capture);
  EXPECT_EQ(testing::names_in(folder), (std::set<std::string>{"capture_20250302_140500_0.png",
                                                              "capture_20250302_140500_1.png"}));
  // The new picture is the reference now: the same screen again is no change.
  EXPECT_THAT(pass().second, HasSubstr("Changed pixels: 0\n"));
}

// The reference belongs to the rectangle it was taken of: a new monitor area is not compared
// squeezed to the old one, its first pass saves and becomes the reference at its own size.
TEST_F(CaptureEngineTest, ANewMonitorAreaStartsAfreshAtItsOwnSize) {
  monitor_area = "0,0,100,50";
  pass();
  monitor_area = "0,0,200,100";
  const auto [result, output] = pass();
  EXPECT_TRUE(result.saved);
  EXPECT_THAT(output, ::testing::Not(HasSubstr("Size mismatch")));
  EXPECT_THAT(output, HasSubstr("Monitor area changed"));
  ASSERT_NE(engine.previous_screenshot(), nullptr);
  EXPECT_EQ(engine.previous_screenshot()->width, 200);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);
  const std::string next = pass().second;
  EXPECT_THAT(next, HasSubstr("Total pixels: 20000\n"));
  EXPECT_THAT(next, ::testing::Not(HasSubstr("Size mismatch")));
  EXPECT_EQ(engine.capture_count(), 2);
}

// The same area at another display scale is the same rectangle grabbed at another size: it
// is compared with the reference resized.
TEST_F(CaptureEngineTest, TheSameAreaAtAnotherScaleIsComparedResized) {
  monitor_area = "0,0,100,50";
  pass();
  ::qmrk::testing::LogCapture logged;
  CaptureRequest scaled = request();
  scaled.layout = ScreenLayout::with_one_scale(2.0);
  const CaptureResult result = engine.perform_capture(scaled, *grabber, clock);
  const std::string output = logged.text();
  EXPECT_THAT(output, HasSubstr("Size mismatch - Current: (200, 100), Previous: (100, 50)"));
  EXPECT_THAT(output, HasSubstr("Total pixels: 5000\n"));
  EXPECT_THAT(output, ::testing::Not(HasSubstr("Monitor area changed")));
  (void)result;
}

// Below the threshold nothing is saved, whether the slider sets it or the user's own does: an
// own 5 % is 5 %, and it holds in place of the slider's.
TEST_F(CaptureEngineTest, AChangeBelowTheThresholdSavesNothing) {
  struct Case {
    const char* name;
    int black_rows;  // painted across the top of the monitor area
    int sensitivity;
    std::optional<double> own_percent;
  };
  const Case cases[] = {
      {"a third of the area against the slider's 51 %", 30, 50, std::nullopt},
      {"a third of the area against an own 40 %, the slider at 1 %", 30, 100, 40.0},
      {"a few rows against an own 5 %", 2, 100, 5.0},
  };
  pass();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    monitor_window.paint(black(200, c.black_rows));
    CaptureRequest below = request(c.sensitivity);
    below.min_changed_percent = c.own_percent;
    ::qmrk::testing::LogCapture logged;
    const CaptureResult result = engine.perform_capture(below, *grabber, clock);
    ASSERT_TRUE(result.counts);
    const double threshold = c.own_percent.value_or(101.0 - c.sensitivity);
    // Below the threshold, yet far above a hundredth of it.
    EXPECT_LT(result.counts->percent_changed(), threshold);
    EXPECT_GT(result.counts->percent_changed(), threshold / 10);
    EXPECT_EQ(result.threshold_percent, threshold);
    EXPECT_FALSE(result.saved);
    EXPECT_THAT(logged.text(), HasSubstr("Significant change detected: False\n"));
    monitor_window.paint(monitor_picture);
  }
  EXPECT_EQ(engine.capture_count(), 1);
  EXPECT_EQ(testing::names_in(folder).size(), 1u);
}

// The result carries what the comparison found, so that a view can show it without comparing
// again.
TEST_F(CaptureEngineTest, TheResultTellsWhatTheComparisonFound) {
  const CaptureResult first = pass().first;
  EXPECT_FALSE(first.counts);
  EXPECT_FALSE(first.comparison_failed);
  EXPECT_EQ(first.threshold_percent, 51.0);

  monitor_window.paint(black(200, 30));
  const auto [below, output] = pass(60);
  ASSERT_TRUE(below.counts);
  EXPECT_THAT(output, HasSubstr("Changed pixels: " + std::to_string(below.counts->changed_pixels) +
                                "\nTotal pixels: 20000\n"));
  EXPECT_EQ(below.threshold_percent, 41.0);
  EXPECT_FALSE(below.saved);

  CaptureRequest own = request();
  own.min_changed_percent = 0.5;
  const CaptureResult above = engine.perform_capture(own, *grabber, clock);
  EXPECT_TRUE(above.saved);
  EXPECT_EQ(above.counts, below.counts);
  EXPECT_EQ(above.threshold_percent, 0.5);
}

// Below one percent and under the default tolerance, where the sensitivity cannot reach.
TEST_F(CaptureEngineTest, AnOwnThresholdAndToleranceReachWhatTheSliderCannot) {
  testing::PaintedWindow plain(0, 200, 200, 100);
  plain.fill(0x33, 0x44, 0x55);
  monitor_area = "0,200,200,300";
  pass();

  // A few letters: a small patch far below 1 %.
  plain.paint(black(12, 8), 40, 40);
  const auto [at_full_sensitivity, slider_output] = pass(100);
  ASSERT_TRUE(at_full_sensitivity.counts);
  EXPECT_LT(at_full_sensitivity.counts->percent_changed(), 1.0);
  EXPECT_GT(at_full_sensitivity.counts->changed_pixels, 0);
  EXPECT_FALSE(at_full_sensitivity.saved);
  EXPECT_THAT(slider_output, ::testing::Not(HasSubstr("Pixel tolerance")));

  CaptureRequest own = request(100);
  own.min_changed_percent = 0.25;
  ::testing::internal::CaptureStdout();
  const CaptureResult letters = engine.perform_capture(own, *grabber, clock);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("Threshold (set in Advanced): 0.25%\nSignificant change detected: True\n"));
  EXPECT_TRUE(letters.saved);
  plain.fill(0x33, 0x44, 0x55);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(engine.perform_capture(own, *grabber, clock).saved) << "the letters went again";
  ::testing::internal::GetCapturedStdout();

  // The whole area turns from #334455 to #aa2222, ten grey levels apart.
  plain.fill(0xaa, 0x22, 0x22);
  EXPECT_EQ(pass(100).first.counts->changed_pixels, 0);
  own.pixel_tolerance = 9;
  ::testing::internal::CaptureStdout();
  const CaptureResult recoloured = engine.perform_capture(own, *grabber, clock);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(output, HasSubstr("Pixel tolerance: 9\nChanged pixels: 20000\n"));
  EXPECT_TRUE(recoloured.saved);
}

// A window in the way of the picture steps aside for the grab of the screenshot area, and
// only for that grab: not for the monitor area, not for a pass that saves nothing.
TEST_F(CaptureEngineTest, TheScreenshotAreaIsClearedForItsGrabOnly) {
  std::vector<std::array<int, 4>> cleared;
  bool clear = false;
  const auto clear_area = [&](const platform::ScreenRect& rect) -> std::shared_ptr<void> {
    cleared.push_back({rect.x1, rect.y1, rect.x2, rect.y2});
    clear = true;
    // What stands in the way is gone: the window shows black until the handle goes.
    screenshot_window.paint(black(120, 90));
    return std::shared_ptr<void>(nullptr, [&](void*) {
      screenshot_window.paint(screenshot_picture);
      clear = false;
    });
  };
  CaptureRequest first = request();
  first.clear_screenshot_area = clear_area;
  ::testing::internal::CaptureStdout();
  const CaptureResult saved = engine.perform_capture(first, *grabber, clock);
  EXPECT_FALSE(clear);
  EXPECT_TRUE(testing::decode_png(saved.file).rgb == black(120, 90).rgb);
  EXPECT_EQ(engine.perform_capture(first, *grabber, clock).saved, false);
  const fs::path shot =
      engine.take_single_shot(screenshot_area, folder, kScale1, *grabber, clock, clear_area);
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(clear);
  EXPECT_TRUE(testing::decode_png(shot).rgb == black(120, 90).rgb);
  const std::array<int, 4> screenshot{300, 0, 420, 90};
  EXPECT_EQ(cleared, (std::vector<std::array<int, 4>>{screenshot, screenshot}));
}

// Black over part of a picture, [x1, x2) x [y1, y2).
RgbImage with_black(RgbImage image, const platform::ScreenRect& rect) {
  for (int y = rect.y1; y < rect.y2; ++y) {
    std::fill_n(image.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + rect.x1) * 3,
                rect.width() * 3, 0);
  }
  return image;
}

TEST_F(CaptureEngineTest, AChangeInsideAnIgnoredAreaNeverSavesAChangeBesideItDoes) {
  ignore_areas = {"20,20,80,60", "150,0,250,10"};  // the second partly beyond the area
  pass();
  const RgbImage clock_face = with_black(monitor_picture, {20, 20, 80, 60});
  monitor_window.paint(clock_face);
  const auto [ignored, output] = pass(100);
  EXPECT_FALSE(ignored.saved);
  EXPECT_THAT(output, HasSubstr("Changed pixels: 0\nTotal pixels: 17100\n"));

  monitor_window.paint(with_black(clock_face, {100, 40, 140, 80}));
  const auto [beside, beside_output] = pass(100);
  EXPECT_TRUE(beside.saved) << beside_output;
  EXPECT_THAT(beside_output, HasSubstr("Total pixels: 17100\n"));

  // Without them the same clock is a change.
  ignore_areas.clear();
  monitor_window.paint(with_black(monitor_picture, {20, 20, 80, 60}));
  EXPECT_TRUE(pass(100).first.saved);
}

// The program's own window stands in the area, then goes; the display server keeps its pixels
// for a moment before what lay below repaints.
TEST_F(CaptureEngineTest, AnOwnWindowIsLeftOutAndWhatItUncoveredCountsOnceItHoldsStill) {
  own_windows = {{20, 20, 80, 60}, {150, 50, 400, 300}};  // the second partly beyond the area
  const RgbImage with_window = with_black(monitor_picture, {20, 20, 80, 60});
  monitor_window.paint(with_window);
  EXPECT_TRUE(pass().first.own_windows_left_out);
  monitor_window.paint(with_black(monitor_picture, {20, 20, 80, 40}));
  const auto [redrawn, redrawn_output] = pass(100);
  EXPECT_FALSE(redrawn.saved);
  EXPECT_TRUE(redrawn.own_windows_left_out);
  EXPECT_THAT(redrawn_output, HasSubstr("Changed pixels: 0\nTotal pixels: 15100\n"));

  own_windows.clear();
  const std::pair<const char*, RgbImage> steps[] = {
      {"the window's pixels kept", with_window},
      {"what lay below repainted", monitor_picture},
      {"held still", monitor_picture},
  };
  for (const auto& [step, picture] : steps) {
    monitor_window.paint(picture);
    const auto [result, output] = pass(100);
    EXPECT_FALSE(result.saved) << step << "\n" << output;
  }
  const auto [settled, settled_output] = pass(100);
  EXPECT_FALSE(settled.own_windows_left_out);
  EXPECT_THAT(settled_output, HasSubstr("Changed pixels: 0\nTotal pixels: 20000\n"));
  // Where it stood counts again.
  monitor_window.paint(with_black(monitor_picture, {25, 25, 75, 55}));
  EXPECT_TRUE(pass(100).first.saved);
}

TEST_F(CaptureEngineTest, AnIgnoredAreaThatCannotBeReadFailsThePass) {
  ignore_areas = {"20,20,80"};
  ::qmrk::testing::LogCapture logged;
  EXPECT_THROW(engine.perform_capture(request(), *grabber, clock), std::invalid_argument);
  EXPECT_THAT(logged.text(),
              HasSubstr("Error during capture: an ignored area: expected 4 values, got 3 in "
                        "area '20,20,80'"));
  EXPECT_EQ(engine.capture_count(), 0);
}

// The areas are desktop coordinates, from the primary screen's top-left corner; the grab
// takes them where that corner lies on the display (here 300 pixels right of the root's).
TEST_F(CaptureEngineTest, AreasAreGrabbedWhereThePrimaryScreenLies) {
  ScreenLayout layout;
  layout.screens = {{{0, 0, 600, 400}, 1.0}, {{-300, 0, 0, 300}, 1.0}};
  layout.grab_origin_x = 300;
  ::qmrk::testing::LogCapture logged;
  const fs::path file = engine.take_single_shot("0,0,120,90", folder, layout, *grabber, clock);
  EXPECT_THAT(logged.text(), HasSubstr("Using scaled coordinates: [0, 0, 120, 90]\n"));
  EXPECT_TRUE(testing::decode_png(file).rgb == screenshot_picture.rgb);

  // The monitor window lies left of the primary screen, on the second one.
  CaptureRequest left = request();
  left.monitor_area = "-300,0,-100,100";
  left.screenshot_area = "-300,0,-100,100";
  left.layout = layout;
  const CaptureResult result = engine.perform_capture(left, *grabber, clock);
  ASSERT_TRUE(result.saved);
  EXPECT_TRUE(testing::decode_png(result.file).rgb == monitor_picture.rgb);

  // Partly below the second screen, which is lower than the primary: refused by name.
  left.monitor_area = "-300,200,-100,350";
  EXPECT_THROW(engine.perform_capture(left, *grabber, clock), std::runtime_error);
  EXPECT_THAT(logged.text(),
              HasSubstr("Error during capture: cannot grab -300,200,-100,350: the rectangle "
                        "reaches outside the screens (600x400+0+0, 300x300-300+0)"));
}

TEST_F(CaptureEngineTest, ATakenFileNameIsNeverOverwritten) {
  std::ofstream(folder / "capture_20250302_140500_0.png") << "from an earlier run";
  const auto [result, output] = pass();
  EXPECT_EQ(result.file, folder / "capture_20250302_140500_0-1.png");
  EXPECT_EQ(output, "Captured screenshot: capture_20250302_140500_0-1.png\n");
  std::ifstream earlier(folder / "capture_20250302_140500_0.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "from an earlier run");
  EXPECT_EQ(engine.capture_count(), 1);
}

TEST_F(CaptureEngineTest, FailuresArePrintedAndPassedOnLeavingTheStateAsItWas) {
  pass();
  const double capture_time = engine.last_capture_time();
  monitor_window.paint(black(200, 100));
  clock.advance(std::chrono::seconds(1));

  struct Case {
    std::string monitor;
    std::string screenshot;
    fs::path save_folder;
    const char* message;
  };
  std::ofstream(folder / "a_file") << "not a folder";
  const Case cases[] = {
      {"Click 'Set' to define area", screenshot_area, folder, "Error during capture: "},
      {monitor_area, "300,0,420", folder,
       "Error during capture: expected 4 values, got 3 in area '300,0,420'"},
      // Five numbers are no area for the capture either, as for the area display.
      {monitor_area, "0,0,100,100,5", folder,
       "Error during capture: expected 4 values, got 5 in area '0,0,100,100,5'"},
      {"0,0,0,100", screenshot_area, folder,
       "Error during capture: cannot grab 0,0,0,100: the rectangle is empty"},
      {monitor_area, "3000,0,3100,50", folder,
       "Error during capture: cannot grab 3000,0,3100,50: the rectangle reaches outside"},
      {monitor_area, screenshot_area, folder / "a_file" / "sub",
       "Error during capture: cannot write to the save folder '"},
  };
  for (const Case& c : cases) {
    monitor_area = c.monitor;
    screenshot_area = c.screenshot;
    CaptureRequest failing = request();
    failing.save_folder = c.save_folder;
    ::qmrk::testing::LogCapture logged;
    EXPECT_ANY_THROW(engine.perform_capture(failing, *grabber, clock)) << c.message;
    const std::string output = logged.text();
    EXPECT_THAT(output, HasSubstr(c.message));
    EXPECT_EQ(engine.capture_count(), 1);
    EXPECT_EQ(engine.last_capture_time(), capture_time);
    EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);
  }
  EXPECT_EQ(testing::names_in(folder),
            (std::set<std::string>{"a_file", "capture_20250302_140500_0.png"}));
}

TEST_F(CaptureEngineTest, ASingleShotSavesAtOnceAndLeavesTheWatchAlone) {
  pass();
  const double capture_time = engine.last_capture_time();
  monitor_window.paint(black(200, 100));
  clock.advance(std::chrono::seconds(3));

  ::qmrk::testing::LogCapture logged;
  const fs::path first = engine.take_single_shot(screenshot_area, folder, kScale1, *grabber, clock);
  const fs::path second =
      engine.take_single_shot(screenshot_area, folder, kScale1, *grabber, clock);
  EXPECT_EQ(logged.text(),
            "Single shot captured: capture_20250302_140500_single.png\n"
            "Using scaled coordinates: [300, 0, 420, 90]\n"
            "Single shot captured: capture_20250302_140500_single-1.png\n"
            "Using scaled coordinates: [300, 0, 420, 90]\n");
  EXPECT_EQ(first, folder / "capture_20250302_140500_single.png");
  EXPECT_EQ(second, folder / "capture_20250302_140500_single-1.png");
  EXPECT_TRUE(testing::decode_png(first).rgb == screenshot_picture.rgb);
  EXPECT_EQ(engine.capture_count(), 3);
  EXPECT_EQ(engine.last_capture_time(), capture_time);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);

  // The watch still compares against its own last saved picture.
  EXPECT_THAT(pass().second, HasSubstr("Changed pixels: 20000\n"));
}

TEST_F(CaptureEngineTest, ASingleShotUsesTheScaledCoordinates) {
  testing::PaintedWindow window(300, 199, 600, 401);
  const RgbImage picture = testing::make_pattern(600, 401, 7);
  window.paint(picture);
  ::qmrk::testing::LogCapture logged;
  const fs::path file = engine.take_single_shot("200,133,600,400", folder,
                                                ScreenLayout::with_one_scale(1.5), *grabber, clock);
  EXPECT_THAT(logged.text(), HasSubstr("Using scaled coordinates: [300, 199, 900, 600]\n"));
  EXPECT_TRUE(testing::decode_png(file).rgb == picture.rgb);
}

TEST_F(CaptureEngineTest, AFailedSingleShotCountsNothing) {
  EXPECT_THROW(
      engine.take_single_shot("Click 'Set' to define area", folder, kScale1, *grabber, clock),
      std::invalid_argument);
  EXPECT_THROW(
      engine.take_single_shot(screenshot_area, folder / "missing", kScale1, *grabber, clock),
      std::runtime_error);
  EXPECT_EQ(engine.capture_count(), 0);
  EXPECT_TRUE(testing::names_in(folder).empty()) << "no temporary file left";
}

TEST_F(CaptureEngineTest, ThePictureOfTheLastSavedFileStaysInMemoryUntilTheNextSave) {
  EXPECT_EQ(engine.last_saved_picture(), nullptr) << "nothing saved yet";
  const fs::path file = pass().first.file;
  ASSERT_NE(engine.last_saved_picture(), nullptr);
  EXPECT_TRUE(engine.last_saved_picture()->rgb == testing::decode_png(file).rgb);
  const fs::path shot = engine.take_single_shot(screenshot_area, folder, kScale1, *grabber, clock);
  EXPECT_TRUE(engine.last_saved_picture()->rgb == testing::decode_png(shot).rgb);
  // A shot that fails leaves no picture to stand for a file it did not write: the picture is
  // still the one of the file saved last.
  screenshot_window.paint(black(120, 90));
  EXPECT_THROW(
      engine.take_single_shot(screenshot_area, folder / "missing", kScale1, *grabber, clock),
      std::runtime_error);
  ASSERT_NE(engine.last_saved_picture(), nullptr);
  EXPECT_TRUE(engine.last_saved_picture()->rgb == testing::decode_png(shot).rgb);
  // A pass's save that fails leaves none: its picture had replaced the last one.
  monitor_window.paint(black(200, 100));
  ASSERT_TRUE(fs::remove_all(folder) > 0);
  EXPECT_THROW(pass(), std::runtime_error);
  EXPECT_EQ(engine.last_saved_picture(), nullptr);
}

// The real grabber, counting the rectangles it grabs.
class CountingGrabber final : public platform::ScreenGrabber {
 public:
  explicit CountingGrabber(platform::ScreenGrabber& real) : real_(real) {}
  RgbImage grab(const platform::ScreenRect& rect) override {
    grabbed.push_back(rect);
    return real_.grab(rect);
  }
  void grab_into(const platform::ScreenRect& rect, RgbImage& image,
                 std::vector<std::uint8_t>& changed_rows) override {
    grabbed.push_back(rect);
    real_.grab_into(rect, image, changed_rows);
  }
  platform::ScreenDamage take_damage() override { return real_.take_damage(); }
  std::vector<platform::ScreenRect> grabbed;

 private:
  platform::ScreenGrabber& real_;
};

TEST_F(CaptureEngineTest, AScreenshotAreaThatIsTheMonitorAreaSavesThePictureComparedGrabbedOnce) {
  screenshot_area = monitor_area;
  CountingGrabber counting(*grabber);
  ::qmrk::testing::LogCapture logged;
  CaptureResult first = engine.perform_capture(request(), counting, clock);
  ASSERT_TRUE(first.saved);
  EXPECT_EQ(counting.grabbed, (std::vector<platform::ScreenRect>{{0, 0, 200, 100}}));
  EXPECT_TRUE(testing::decode_png(first.file).rgb == monitor_picture.rgb);
  ASSERT_NE(engine.last_saved_picture(), nullptr);
  EXPECT_TRUE(engine.last_saved_picture()->rgb == monitor_picture.rgb);

  // Changed: saved again, still with one grab.
  counting.grabbed.clear();
  monitor_window.paint(black(200, 100));
  clock.advance(std::chrono::seconds(1));
  CaptureResult second = engine.perform_capture(request(), counting, clock);
  ASSERT_TRUE(second.saved);
  EXPECT_EQ(counting.grabbed.size(), 1u);
  EXPECT_TRUE(testing::decode_png(second.file).rgb == black(200, 100).rgb);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == black(200, 100).rgb);

  // Where the program's window is taken off the screen first, the screenshot has a grab of
  // its own, after it is gone.
  counting.grabbed.clear();
  monitor_window.paint(monitor_picture);
  clock.advance(std::chrono::seconds(1));
  CaptureRequest hiding = request();
  int cleared = 0;
  hiding.clear_screenshot_area = [&cleared](const platform::ScreenRect&) {
    ++cleared;
    return std::shared_ptr<void>();
  };
  ASSERT_TRUE(engine.perform_capture(hiding, counting, clock).saved);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(counting.grabbed.size(), 2u);
}

// A fade or a build-up: the change is saved once the area has held still for the settle time,
// and the picture saved is the finished one, which becomes the reference.
TEST_F(CaptureEngineTest, WithASettleTimeAChangeIsSavedOnceTheAreaHoldsStill) {
  CaptureRequest settling = request();
  settling.settle_seconds = 2;
  const auto settle_pass = [&](std::chrono::milliseconds after) {
    clock.advance(after);
    return engine.perform_capture(settling, *grabber, clock);
  };
  EXPECT_TRUE(settle_pass(std::chrono::milliseconds(0)).saved);  // the first is saved at once
  monitor_window.paint(black(200, 60));                          // half-way
  CaptureResult result = settle_pass(std::chrono::milliseconds(100));
  EXPECT_FALSE(result.saved);
  EXPECT_TRUE(result.settling);
  monitor_window.paint(black(200, 90));  // still building up
  EXPECT_TRUE(settle_pass(std::chrono::milliseconds(1500)).settling);
  EXPECT_TRUE(settle_pass(std::chrono::milliseconds(1900)).settling);
  result = settle_pass(std::chrono::milliseconds(100));  // 2 s without a change
  EXPECT_TRUE(result.saved);
  EXPECT_FALSE(result.settling);
  RgbImage finished = monitor_picture;
  std::fill(finished.rgb.begin(), finished.rgb.begin() + 200 * 90 * 3, 0);
  ASSERT_NE(engine.previous_screenshot(), nullptr);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == finished.rgb);
  EXPECT_EQ(engine.capture_count(), 2);

  // A change that goes back before it settled is no change: nothing is saved.
  monitor_window.paint(monitor_picture);
  EXPECT_TRUE(settle_pass(std::chrono::milliseconds(100)).settling);
  monitor_window.paint(finished);
  EXPECT_FALSE(settle_pass(std::chrono::milliseconds(100)).settling);
  EXPECT_FALSE(settle_pass(std::chrono::seconds(3)).saved);
  EXPECT_EQ(engine.capture_count(), 2);

  // An area that never holds still is saved once it has waited five times the settle time.
  int saved_at = 0;
  for (int step = 1; step <= 30 && saved_at == 0; ++step) {
    monitor_window.paint(step % 2 == 0 ? monitor_picture : testing::make_pattern(200, 100, 3));
    ::qmrk::testing::LogCapture logged;
    if (settle_pass(std::chrono::milliseconds(500)).saved) {
      saved_at = step;
      EXPECT_THAT(logged.text(),
                  HasSubstr("The area did not hold still: saving what it shows now\n"));
    }
  }
  EXPECT_EQ(saved_at, 21);  // the change seen at step 1, saved 10 s later
}

// A -> B -> A: the return to A is not saved again, and A becomes the reference.
TEST_F(CaptureEngineTest, APictureAlreadySavedInThisRunIsNotSavedAgain) {
  CaptureRequest repeats = request();
  repeats.skip_repeats = true;
  const auto repeat_pass = [&] { return engine.perform_capture(repeats, *grabber, clock); };
  const RgbImage slide_b = testing::make_pattern(200, 100, 7);
  EXPECT_TRUE(repeat_pass().saved);
  monitor_window.paint(slide_b);
  EXPECT_TRUE(repeat_pass().saved);
  monitor_window.paint(monitor_picture);
  ::qmrk::testing::LogCapture logged;
  CaptureResult result = repeat_pass();
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.skipped, "same as capture_20250302_140500_0.png");
  EXPECT_THAT(logged.text(), HasSubstr("Same as capture_20250302_140500_0.png: nothing saved\n"));
  ASSERT_NE(engine.previous_screenshot(), nullptr);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);
  EXPECT_FALSE(repeat_pass().saved);  // no change against A now
  monitor_window.paint(slide_b);
  EXPECT_EQ(repeat_pass().skipped, "same as capture_20250302_140500_1.png");
  // A new slide is saved; without the option a repeat is saved like any change.
  monitor_window.paint(testing::make_pattern(200, 100, 8));
  EXPECT_TRUE(repeat_pass().saved);
  monitor_window.paint(monitor_picture);
  EXPECT_TRUE(engine.perform_capture(request(), *grabber, clock).saved);
  EXPECT_EQ(testing::names_in(folder).size(), 4u);
}

// A talk played on a window of ours, a pass every 100 ms with the options for slides: a fade,
// a return to an earlier slide, a build-up, a change of colour alone, a black frame and a
// return after it. Each distinct finished slide is saved once, exactly as shown.
TEST_F(CaptureEngineTest, ASlideShowIsSavedOneCleanPictureASlide) {
  const auto slide = [](auto&& paint_pixel) {
    RgbImage picture = black(200, 100);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x) {
        std::array<std::uint8_t, 3> colour{255, 255, 255};
        paint_pixel(x, y, colour);
        std::copy(colour.begin(), colour.end(),
                  picture.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * 200 + x) * 3);
      }
    }
    return picture;
  };
  const auto dark_where = [&](auto&& inside) {
    return slide([&](int x, int y, std::array<std::uint8_t, 3>& colour) {
      if (inside(x, y)) colour = {20, 30, 60};
    });
  };
  const RgbImage a = dark_where([](int, int y) { return y < 40; });
  const RgbImage b = dark_where([](int, int y) { return y >= 60; });
  const RgbImage build_1 = dark_where([](int x, int) { return x < 60; });
  const RgbImage build_2 = dark_where([](int x, int) { return x < 120; });
  const RgbImage build_3 = dark_where([](int x, int) { return x < 180; });
  const auto coloured = [&](std::array<std::uint8_t, 3> light) {
    return slide([light](int x, int, std::array<std::uint8_t, 3>& colour) {
      if (x < 100) colour = light;
    });
  };
  const RgbImage red_light = coloured({255, 0, 0});
  const RgbImage green_light = coloured({0, 130, 0});  // the same grey as the red
  const auto blend = [](const RgbImage& from, const RgbImage& to, double share) {
    RgbImage mixed = from;
    for (std::size_t i = 0; i < mixed.rgb.size(); ++i) {
      mixed.rgb[i] =
          static_cast<std::uint8_t>(std::lround(from.rgb[i] * (1 - share) + to.rgb[i] * share));
    }
    return mixed;
  };

  screenshot_area = monitor_area;
  CaptureRequest slides = request(90);  // more than 11 % of the area
  slides.settle_seconds = 1;
  slides.skip_repeats = true;
  slides.compare_colour = true;
  slides.skip_single_colour = true;
  const auto show = [&](const RgbImage& picture, std::chrono::milliseconds for_how_long) {
    monitor_window.paint(picture);
    for (auto shown = std::chrono::milliseconds(0); shown < for_how_long;
         shown += std::chrono::milliseconds(100)) {
      engine.perform_capture(slides, *grabber, clock);
      clock.advance(std::chrono::milliseconds(100));
    }
  };
  using std::chrono::milliseconds;
  show(a, milliseconds(2000));
  for (const double share : {0.2, 0.4, 0.6, 0.8}) show(blend(a, b, share), milliseconds(100));
  show(b, milliseconds(2000));
  show(a, milliseconds(2000));  // the presenter goes back
  show(build_1, milliseconds(500));
  show(build_2, milliseconds(500));
  show(build_3, milliseconds(2000));
  show(red_light, milliseconds(2000));
  show(green_light, milliseconds(2000));
  show(black(200, 100), milliseconds(2000));  // the video turns black
  show(b, milliseconds(2000));

  const std::vector<RgbImage> expected{a, b, build_3, red_light, green_light};
  const std::set<std::string> names = testing::names_in(folder);
  ASSERT_EQ(names.size(), expected.size());
  std::size_t index = 0;
  for (const std::string& name : names) {  // in the order of their counters
    EXPECT_TRUE(testing::decode_png(folder / name).rgb == expected[index].rgb)
        << name << " is not slide " << index;
    ++index;
  }
}

// A timelapse: a pass that saves whatever changed, and still tells what the comparison found.
TEST_F(CaptureEngineTest, APassThatSavesAlwaysSavesAnUnchangedArea) {
  pass();
  CaptureRequest always = request();
  always.save_always = true;
  const CaptureResult result = engine.perform_capture(always, *grabber, clock);
  EXPECT_TRUE(result.saved);
  ASSERT_TRUE(result.counts);
  EXPECT_EQ(result.counts->changed_pixels, 0);
  EXPECT_FALSE(pass().first.saved);
  EXPECT_EQ(testing::names_in(folder).size(), 2u);
}

TEST(SingleColourTest, OnlyAPictureOfOneColourThroughoutIsOne) {
  struct Case {
    RgbImage picture;
    bool single;
  };
  RgbImage one_pixel_off = black(30, 20);
  one_pixel_off.rgb[one_pixel_off.rgb.size() - 1] = 1;
  RgbImage grey = black(30, 20);
  for (auto& byte : grey.rgb) byte = 128;
  RgbImage stripes = black(2, 1);
  stripes.rgb = {1, 2, 3, 3, 2, 1};
  const std::array<Case, 6> cases{{{black(30, 20), true},
                                   {grey, true},
                                   {black(1, 1), true},
                                   {one_pixel_off, false},
                                   {stripes, false},
                                   {RgbImage{}, false}}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(is_single_colour(cases[i].picture), cases[i].single) << "case " << i;
  }
}

TEST_F(CaptureEngineTest, ASingleColourPictureIsToldAndWithTheOptionNotSaved) {
  pass();
  EXPECT_FALSE(engine.perform_capture(request(), *grabber, clock).single_colour);
  // A video turned black: the monitor area changed, and the screenshot area is all black.
  monitor_window.paint(black(200, 100));
  screenshot_window.paint(black(120, 90));
  CaptureRequest skipping = request();
  skipping.skip_single_colour = true;
  ::qmrk::testing::LogCapture logged;
  const CaptureResult skipped = engine.perform_capture(skipping, *grabber, clock);
  EXPECT_FALSE(skipped.saved);
  EXPECT_TRUE(skipped.single_colour);
  EXPECT_EQ(skipped.skipped, "a single-colour picture");
  EXPECT_THAT(logged.text(), HasSubstr("Skipped a single-colour picture: nothing saved\n"));
  EXPECT_EQ(engine.capture_count(), 1);
  EXPECT_EQ(testing::names_in(folder).size(), 1u);
  // The reference is still the slide before: the same slide back is no change.
  ASSERT_NE(engine.previous_screenshot(), nullptr);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);
  // Without the option it is saved, and said to be one colour.
  const CaptureResult saved = engine.perform_capture(request(), *grabber, clock);
  EXPECT_TRUE(saved.saved);
  EXPECT_TRUE(saved.single_colour);
  EXPECT_TRUE(saved.skipped.empty());
}

TEST_F(CaptureEngineTest, WithColourOnAChangeOfHueAloneSaves) {
  const RgbImage red = [] {
    RgbImage picture = black(200, 100);
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) picture.rgb[i] = 255;
    return picture;
  }();
  RgbImage green = black(200, 100);
  for (std::size_t i = 1; i < green.rgb.size(); i += 3) green.rgb[i] = 130;
  monitor_window.paint(red);
  pass();
  monitor_window.paint(green);
  const CaptureResult grey = engine.perform_capture(request(), *grabber, clock);
  EXPECT_FALSE(grey.saved);
  ASSERT_TRUE(grey.counts);
  EXPECT_EQ(grey.counts->changed_pixels, 0);
  CaptureRequest colour = request();
  colour.compare_colour = true;
  const CaptureResult in_colour = engine.perform_capture(colour, *grabber, clock);
  EXPECT_TRUE(in_colour.saved);
  ASSERT_TRUE(in_colour.counts);
  EXPECT_EQ(in_colour.counts->changed_pixels, 200 * 100);
}

TEST(PicturePreviewTest, APreviewFitsItsBoundInProportionEachPixelTheAverageOfItsPart) {
  struct Case {
    int width;
    int height;
    int bound_width;
    int bound_height;
    int preview_width;
    int preview_height;
  };
  const Case cases[] = {
      {240, 160, 48, 27, 40, 27},    // by the height
      {1920, 1080, 48, 27, 48, 27},  // exactly
      {3840, 100, 48, 27, 48, 1},    // a strip keeps a row
      {20, 10, 48, 27, 20, 10},      // never larger than the picture
      {1, 1, 48, 27, 1, 1},
  };
  for (const Case& c : cases) {
    const RgbImage preview =
        preview_of(testing::make_pattern(c.width, c.height, 3), c.bound_width, c.bound_height);
    EXPECT_EQ(preview.width, c.preview_width) << c.width << "x" << c.height;
    EXPECT_EQ(preview.height, c.preview_height) << c.width << "x" << c.height;
    EXPECT_EQ(preview.rgb.size(), static_cast<std::size_t>(preview.width) * preview.height * 3);
  }
  // Black and white columns by turns average to grey; a red half stays red.
  RgbImage stripes{40, 20, std::vector<std::uint8_t>(40 * 20 * 3, 0)};
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      std::uint8_t* pixel = stripes.rgb.data() + (y * 40 + x) * 3;
      if (x < 20) {
        pixel[0] = pixel[1] = pixel[2] = x % 2 == 0 ? 0 : 255;
      } else {
        pixel[0] = 200;
      }
    }
  }
  const RgbImage small = preview_of(stripes, 4, 2);
  ASSERT_EQ(small.width, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(small.rgb.begin(), small.rgb.begin() + 12),
            (std::vector<std::uint8_t>{128, 128, 128, 128, 128, 128, 200, 0, 0, 200, 0, 0}));
  EXPECT_EQ(preview_of(RgbImage{}, 48, 27).rgb.size(), 0u);
}

}  // namespace
}  // namespace qmrk::capture
