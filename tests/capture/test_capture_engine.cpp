// Capture passes and single shots with real grabs of windows on a virtual display, real
// files in a real folder, and a clock the test moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "capture/capture_engine.h"
#include "painted_window.h"
#include "saved_files.h"
#include "support/manual_time.h"

namespace qmrk::capture {
namespace {

namespace fs = std::filesystem;
using platform::RgbImage;
using ::testing::HasSubstr;

// Black, against the noise of the patterns: every pixel of it counts as changed.
RgbImage black(int width, int height) {
  // The cast comes before the multiplications, so the byte count is worked out in std::size_t
  // rather than int. Three bytes per pixel: 200 by 60 gives 36000.
  return RgbImage{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 0)};
}

// GoogleTest builds a new fixture for each test, so the capture count, the reference picture and
// the folder never carry over. Member order matters: the engine's initialiser reads the clock, and
// folder is taken from scratch.
class CaptureEngineTest : public ::testing::Test {
 protected:
  // The windows cover x 0 to 200 and x 300 to 420, so repainting the monitored one leaves the
  // screenshot picture untouched.
  void SetUp() override {
    monitor_window.paint(monitor_picture);
    screenshot_window.paint(screenshot_picture);
  }

  // Reads the area strings at the time of the call, so a test changes the rectangle by assigning
  // monitor_area or screenshot_area before its next pass. The last value is the display scale.
  CaptureRequest request(int sensitivity = 50) const {
    return CaptureRequest{monitor_area, screenshot_area, sensitivity, folder, 1.0};
  }

  // One pass; returns its result and what it printed.
  std::pair<CaptureResult, std::string> pass(int sensitivity = 50) {
    ::testing::internal::CaptureStdout();
    // If this throws, the line that ends the stdout capture is skipped, and GoogleTest allows one
    // capturer at a time. Tests that expect a failure therefore call the engine themselves, with
    // the throw caught inside the macro.
    CaptureResult result = engine.perform_capture(request(sensitivity), *grabber, clock);
    return {result, ::testing::internal::GetCapturedStdout()};
  }

  // Advancing moves the seconds used for elapsed time, not the local time in file names: names
  // still read 140500 after an advance of three seconds.
  testing::ManualClock clock;
  CaptureEngine engine{clock.seconds()};
  std::unique_ptr<platform::ScreenGrabber> grabber = platform::make_screen_grabber();
  testing::PaintedWindow monitor_window{0, 0, 200, 100};
  // Windows take position and size, the area strings take left, top, right, bottom: 300 + 120
  // gives the 420 in "300,0,420,90".
  testing::PaintedWindow screenshot_window{300, 0, 120, 90};
  const RgbImage monitor_picture = testing::make_pattern(200, 100, 1);
  // The seed differs from that of the monitor picture, so mixing up the two areas would show in
  // the pixel comparisons.
  const RgbImage screenshot_picture = testing::make_pattern(120, 90, 2);
  std::string monitor_area = "0,0,200,100";
  std::string screenshot_area = "300,0,420,90";
  testing::ScratchFolder scratch;
  const fs::path folder = scratch.path();
};

TEST_F(CaptureEngineTest, TheFirstPassSavesTheScreenshotAreaWithoutComparing) {
  // Moves the clock away from the engine's start time; otherwise the later check of
  // last_capture_time would hold even if the pass never updated it.
  clock.advance(std::chrono::milliseconds(1500));
  const auto [result, output] = pass(1);  // even at the lowest sensitivity
  EXPECT_TRUE(result.saved);
  EXPECT_EQ(result.file, folder / "capture_20250302_140500_0.png");
  // The whole output is compared, so metrics printed on a first pass would fail here.
  EXPECT_EQ(output, "Captured screenshot: capture_20250302_140500_0.png\n");
  EXPECT_TRUE(testing::decode_png(result.file).rgb == screenshot_picture.rgb);
  EXPECT_EQ(engine.capture_count(), 1);
  EXPECT_EQ(engine.last_capture_time(), clock.seconds());
  // A fatal assertion, because the next line dereferences the pointer.
  ASSERT_NE(engine.previous_screenshot(), nullptr);
  // The reference is the picture of the monitor area, not the one written to the file.
  EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);
  EXPECT_EQ(testing::names_in(folder), (std::set<std::string>{"capture_20250302_140500_0.png"}));
}

TEST_F(CaptureEngineTest, AnUnchangedAreaPrintsTheMetricsAndSavesNothing) {
  pass();
  // The 2345 ms appear in the metrics as 2.35s, rounded to two decimals.
  clock.advance(std::chrono::milliseconds(2345));
  // Sensitivity 100 gives a threshold of 1.00%, where 50 gives 51.00%. Zero changed pixels of 200
  // x 100 = 20000 stay below even that.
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

// The local time stands still, so both names share 140500 and differ in the last number, which
// equals the count of captures before the save: 0, then 1.
TEST_F(CaptureEngineTest, AChangeSavesAgainAndTwoSavesInOneSecondGetTheirOwnNames) {
  pass();
  const double first_capture = engine.last_capture_time();
  monitor_window.paint(black(200, 60));  // 60 % of the area and more
  clock.advance(std::chrono::milliseconds(300));
  // 200 x 60 black pixels are 12000 of 20000, so at least 60% changed against a threshold of 51%.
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
  // This smaller area lies inside the painted window, so both rectangles show parts of the same
  // picture and share their top left corner.
  monitor_area = "0,0,100,50";
  pass();
  monitor_area = "0,0,200,100";
  const auto [result, output] = pass();
  EXPECT_TRUE(result.saved);
  // This is the text of the resizing path, which the next test provokes with a change of scale; a
  // change of rectangle must not take it.
  EXPECT_THAT(output, ::testing::Not(HasSubstr("Size mismatch")));
  EXPECT_THAT(output, HasSubstr("Monitor area changed"));
  ASSERT_NE(engine.previous_screenshot(), nullptr);
  EXPECT_EQ(engine.previous_screenshot()->width, 200);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);
  // A third pass shows which reference is in use: 200 x 100 = 20000 pixels means the new one, 5000
  // would mean the old.
  const std::string next = pass().second;
  EXPECT_THAT(next, HasSubstr("Total pixels: 20000\n"));
  EXPECT_THAT(next, ::testing::Not(HasSubstr("Size mismatch")));
  // Two saves from three passes: the third found nothing changed.
  EXPECT_EQ(engine.capture_count(), 2);
}

// The same area at another display scale is the same rectangle grabbed at another size: it
// is compared with the reference resized.
TEST_F(CaptureEngineTest, TheSameAreaAtAnotherScaleIsComparedResized) {
  monitor_area = "0,0,100,50";
  pass();
  ::testing::internal::CaptureStdout();
  // pass() builds its request with scale 1.0, so this test sets up its own and captures stdout by
  // hand.
  CaptureRequest scaled = request();
  scaled.scale = 2.0;
  const CaptureResult result = engine.perform_capture(scaled, *grabber, clock);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(output, HasSubstr("Size mismatch - Current: (200, 100), Previous: (100, 50)"));
  // The count is 100 x 50, the size of the reference, although the new grab has 200 x 100 pixels.
  EXPECT_THAT(output, HasSubstr("Total pixels: 5000\n"));
  EXPECT_THAT(output, ::testing::Not(HasSubstr("Monitor area changed")));
  (void)result;
}

TEST_F(CaptureEngineTest, AChangeBelowTheThresholdSavesNothing) {
  pass();
  monitor_window.paint(black(200, 30));  // about a third of the area
  // 200 x 30 black pixels are 6000 of 20000, or 30%, which is short of the 51% that sensitivity 50
  // asks for.
  const auto [result, output] = pass(50);
  EXPECT_FALSE(result.saved);
  EXPECT_THAT(output, HasSubstr("Significant change detected: False\n"));
  EXPECT_EQ(engine.capture_count(), 1);
}

TEST_F(CaptureEngineTest, ATakenFileNameIsNeverOverwritten) {
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the pass looks for a free name.
  std::ofstream(folder / "capture_20250302_140500_0.png") << "from an earlier run";
  const auto [result, output] = pass();
  // A taken name gets "-1" before the extension, and the printed line must show the name really
  // used.
  EXPECT_EQ(result.file, folder / "capture_20250302_140500_0-1.png");
  EXPECT_EQ(output, "Captured screenshot: capture_20250302_140500_0-1.png\n");
  std::ifstream earlier(folder / "capture_20250302_140500_0.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "from an earlier run");
  EXPECT_EQ(engine.capture_count(), 1);
}

TEST_F(CaptureEngineTest, FailuresArePrintedAndPassedOnLeavingTheStateAsItWas) {
  pass();
  const double capture_time = engine.last_capture_time();
  // With the whole area black, a pass that reaches the comparison finds a change. The cases with a
  // good monitor area thus fail later, at the screenshot grab or the save folder.
  monitor_window.paint(black(200, 100));
  // The clock moves on so that a failed pass which updated the capture time would be noticed.
  clock.advance(std::chrono::seconds(1));

  struct Case {
    std::string monitor;
    std::string screenshot;
    fs::path save_folder;
    const char* message;
  };
  // A plain file cannot hold a subfolder, so "a_file/sub" is a save folder that cannot be made.
  std::ofstream(folder / "a_file") << "not a folder";
  const Case cases[] = {
      {"Click 'Set' to define area", screenshot_area, folder, "Error during capture: "},
      {monitor_area, "300,0,420", folder, "Error during capture: area '300,0,420' needs four"},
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
    ::testing::internal::CaptureStdout();
    // The exception type is left open; what counts is that the caller gets one as well as the
    // printed message.
    EXPECT_ANY_THROW(engine.perform_capture(failing, *grabber, clock)) << c.message;
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr(c.message));
    EXPECT_EQ(engine.capture_count(), 1);
    EXPECT_EQ(engine.last_capture_time(), capture_time);
    // The screen is black by now, so a reference replaced before the failure would differ from the
    // first picture.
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

  ::testing::internal::CaptureStdout();
  const fs::path first = engine.take_single_shot(screenshot_area, folder, 1.0, *grabber, clock);
  const fs::path second = engine.take_single_shot(screenshot_area, folder, 1.0, *grabber, clock);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Single shot captured: capture_20250302_140500_single.png\n"
            "Using scaled coordinates: [300, 0, 420, 90]\n"
            "Single shot captured: capture_20250302_140500_single-1.png\n"
            "Using scaled coordinates: [300, 0, 420, 90]\n");
  EXPECT_EQ(first, folder / "capture_20250302_140500_single.png");
  EXPECT_EQ(second, folder / "capture_20250302_140500_single-1.png");
  EXPECT_TRUE(testing::decode_png(first).rgb == screenshot_picture.rgb);
  // One pass and two single shots: shots share the count with the watch but leave its time and
  // reference alone.
  EXPECT_EQ(engine.capture_count(), 3);
  EXPECT_EQ(engine.last_capture_time(), capture_time);
  EXPECT_TRUE(engine.previous_screenshot()->rgb == monitor_picture.rgb);

  // The watch still compares against its own last saved picture.
  EXPECT_THAT(pass().second, HasSubstr("Changed pixels: 20000\n"));
}

// Scaling by 1.5 cuts off fractions: 133 becomes 199.5 and then 199, while 200, 600 and 400 become
// 300, 900 and 600. The window starts at y 199 and is 401 high, so rounding up to 200 would lose
// its first row.
TEST_F(CaptureEngineTest, ASingleShotUsesTheScaledCoordinates) {
  testing::PaintedWindow window(300, 199, 600, 401);
  const RgbImage picture = testing::make_pattern(600, 401, 7);
  window.paint(picture);
  ::testing::internal::CaptureStdout();
  const fs::path file = engine.take_single_shot("200,133,600,400", folder, 1.5, *grabber, clock);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("Using scaled coordinates: [300, 199, 900, 600]\n"));
  EXPECT_TRUE(testing::decode_png(file).rgb == picture.rgb);
}

TEST_F(CaptureEngineTest, AFailedSingleShotCountsNothing) {
  EXPECT_THROW(engine.take_single_shot("Click 'Set' to define area", folder, 1.0, *grabber, clock),
               std::invalid_argument);
  // A single shot does not create a missing save folder; it throws, and the empty listing below
  // also shows that no folder appeared.
  EXPECT_THROW(engine.take_single_shot(screenshot_area, folder / "missing", 1.0, *grabber, clock),
               std::runtime_error);
  EXPECT_EQ(engine.capture_count(), 0);
  EXPECT_TRUE(testing::names_in(folder).empty()) << "no temporary file left";
}

}  // namespace
}  // namespace qmrk::capture
