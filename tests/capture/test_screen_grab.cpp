// Real grabs of a real X server (Xvfb): run once with MIT-SHM and once on a server without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "painted_window.h"
#include "platform/screen_grab.h"

namespace qmrk {
namespace {

using platform::RgbImage;
using platform::ScreenRect;
using ::testing::HasSubstr;

// Rows are packed without padding, so row y starts at y * width * 3. The part must lie within the
// image, as nothing here checks it. For x 17, y 11 in a 301 wide picture the first byte is (11 *
// 301 + 17) * 3 = 9984.
RgbImage crop(const RgbImage& image, int x, int y, int width, int height) {
  RgbImage part{width, height, {}};
  for (int row = 0; row < height; ++row) {
    const auto* from = image.rgb.data() + (static_cast<std::size_t>(y + row) * image.width + x) * 3;
    part.rgb.insert(part.rgb.end(), from, from + static_cast<std::size_t>(width) * 3);
  }
  return part;
}

// Asks the server over a connection of its own, so the answer does not depend on which path the
// grabber chose. The 7 is the length of the extension name, which X requests carry instead of a
// terminating zero.
bool server_has_shm() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_query_extension_reply_t* reply =
      xcb_query_extension_reply(connection, xcb_query_extension(connection, 7, "MIT-SHM"), nullptr);
  // No reply counts as no extension. The flag is copied out here because the reply, which the
  // caller owns, is freed on the next line.
  const bool present = reply != nullptr && reply->present != 0;
  std::free(reply);
  xcb_disconnect(connection);
  return present;
}

// Each test gets its own grabber, so nothing kept inside one can hide a fault in the next test.
class ScreenGrabTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::ScreenGrabber> grabber = platform::make_screen_grabber();
};

// Without this check, a run meant for the server without shared memory could pass on one that has
// it, and that path would go untested. The variable counts by being set; its value is not read.
TEST_F(ScreenGrabTest, TheServerIsTheOneThisRunIsMeantFor) {
  const char* expect_no_shm = std::getenv("QMRK_EXPECT_NO_SHM");
  EXPECT_EQ(server_has_shm(), expect_no_shm == nullptr);
}

TEST_F(ScreenGrabTest, GrabsThePaintedPixelsExactly) {
  testing::PaintedWindow window(100, 50, 301, 203);
  const RgbImage pattern = testing::make_pattern(301, 203);
  window.paint(pattern);

  const RgbImage whole = grabber->grab(window.rect());
  EXPECT_EQ(whole.width, 301);
  EXPECT_EQ(whole.height, 203);
  EXPECT_TRUE(whole.rgb == pattern.rgb);

  // An odd part of it, at an offset, and of a width that is no multiple of 16 pixels.
  const RgbImage part = grabber->grab({117, 61, 117 + 37, 61 + 5});
  // The window starts at 100,50, so screen position 117,61 is 17,11 within the pattern. The width
  // 37 is two blocks of sixteen and five pixels more.
  EXPECT_TRUE(part.rgb == crop(pattern, 17, 11, 37, 5).rgb);
}

TEST_F(ScreenGrabTest, KnowsTheColourChannels) {
  testing::PaintedWindow window(0, 0, 40, 10);
  // Three different values, so swapped red and blue or a shifted byte cannot go unnoticed.
  window.fill(0xff, 0x80, 0x01);
  const RgbImage image = grabber->grab({0, 0, 40, 10});
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    // Fatal assertions end the test at the first wrong pixel instead of reporting hundreds.
    ASSERT_EQ(image.rgb[i], 0xff);
    ASSERT_EQ(image.rgb[i + 1], 0x80);
    ASSERT_EQ(image.rgb[i + 2], 0x01);
  }
}

TEST_F(ScreenGrabTest, AGrabIntoAKeptImageFlagsTheRowsThatChanged) {
  // 70 pixels: four blocks of sixteen and a tail of six, which take different code paths.
  testing::PaintedWindow window(200, 100, 70, 40);
  window.paint(testing::make_pattern(70, 40));
  RgbImage image;
  std::vector<std::uint8_t> changed_rows;
  grabber->grab_into(window.rect(), image, changed_rows);
  EXPECT_EQ(changed_rows, std::vector<std::uint8_t>(40, 1)) << "a new image: every row is new";

  // Nothing was painted in between, so the flags must be written anew as zeros, not added to those
  // of the grab before.
  grabber->grab_into(window.rect(), image, changed_rows);
  EXPECT_EQ(changed_rows, std::vector<std::uint8_t>(40, 0));

  // One pixel in row 7 and a band of rows 20..22, the latter in the tail of each row.
  window.paint(testing::make_pattern(1, 1, 99), 33, 7);
  // Column 67 lies in the tail, which starts at 4 x 16 = 64, while column 33 above lies in the
  // third block.
  window.paint(testing::make_pattern(1, 3, 98), 67, 20);
  grabber->grab_into(window.rect(), image, changed_rows);
  std::vector<std::uint8_t> expected(40, 0);
  // Flags are indexed from the top of the rectangle, not of the screen: row 7 is screen row 107.
  expected[7] = expected[20] = expected[21] = expected[22] = 1;
  EXPECT_EQ(changed_rows, expected);
  EXPECT_TRUE(image.rgb == grabber->grab(window.rect()).rgb) << "the kept image is up to date";

  // A rectangle of another size starts afresh.
  grabber->grab_into({200, 100, 232, 110}, image, changed_rows);
  // From 100 to 110 makes ten rows, so the flags shrink from forty to ten along with the image.
  EXPECT_EQ(changed_rows, std::vector<std::uint8_t>(10, 1));
  EXPECT_EQ(image.width, 32);
}

// A large grab arrives in several bands: every one of them lands in its place.
TEST_F(ScreenGrabTest, TheWholeScreenIsGrabbedExactlyAndChangesAreFoundInEveryBand) {
  const char* screen = std::getenv("QMRK_SCREEN");
  const std::string size = screen != nullptr ? screen : "1920x1080x24";
  // std::stoi stops at the first character that is no digit, so "1920x1080x24" gives 1920 here and
  // "1080x24" gives 1080 on the next line. The depth is not used.
  const int width = std::stoi(size);
  const int height = std::stoi(size.substr(size.find('x') + 1));
  testing::PaintedWindow window(0, 0, width, height);
  const RgbImage pattern = testing::make_pattern(width, height, 3);
  window.paint(pattern);
  RgbImage image;
  std::vector<std::uint8_t> changed_rows;
  grabber->grab_into({0, 0, width, height}, image, changed_rows);
  EXPECT_TRUE(image.rgb == pattern.rgb);

  // On a screen 1080 high these are rows 0, 5, 360, 541 and 1079, so the first and the last row
  // are covered.
  const int rows[] = {0, 5, height / 3, height / 2 + 1, height - 1};
  std::vector<std::uint8_t> expected(static_cast<std::size_t>(height), 0);
  for (const int row : rows) {
    // The column varies with the row: at 1920 wide, row 360 is changed at 2520 % 1920 = 600.
    window.paint(testing::make_pattern(1, 1, 50 + row), (row * 7) % width, row);
    expected[static_cast<std::size_t>(row)] = 1;
  }
  grabber->grab_into({0, 0, width, height}, image, changed_rows);
  EXPECT_EQ(changed_rows, expected);
  EXPECT_TRUE(image.rgb == grabber->grab({0, 0, width, height}).rgb);
  // Right and bottom are exclusive, so this rectangle is the last pixel of the screen. At the
  // default size the dot in that row sits at column 1793, so the corner still shows the pattern.
  EXPECT_EQ(grabber->grab({width - 1, height - 1, width, height}).rgb,
            std::vector<std::uint8_t>(pattern.rgb.end() - 3, pattern.rgb.end()));
}

TEST_F(ScreenGrabTest, RectanglesThatAreEmptyOrOutsideFailNamingTheRectangle) {
  struct Case {
    ScreenRect rect;
    const char* message;
  };
  // Equal or reversed edges count as empty. The edges 1921 and 1081 are one pixel past a 1920 by
  // 1080 screen. The last rectangle is 4294967294 wide, too much for a 32-bit int, and must still
  // be refused.
  const Case cases[] = {
      {{10, 10, 10, 50}, "cannot grab 10,10,10,50: the rectangle is empty"},
      {{10, 10, 50, 10}, "cannot grab 10,10,50,10: the rectangle is empty"},
      {{50, 10, 10, 60}, "cannot grab 50,10,10,60: the rectangle is empty"},
      {{-1, 0, 10, 10}, "cannot grab -1,0,10,10: the rectangle reaches outside the screen"},
      {{0, -5, 10, 10}, "cannot grab 0,-5,10,10: the rectangle reaches outside the screen"},
      {{1900, 0, 1921, 10}, "cannot grab 1900,0,1921,10: the rectangle reaches outside"},
      {{0, 1000, 10, 1081}, "cannot grab 0,1000,10,1081: the rectangle reaches outside"},
      {{5000, 5000, 5100, 5100}, "cannot grab 5000,5000,5100,5100: the rectangle reaches outside"},
      {{-2147483647, 0, 2147483647, 10}, "cannot grab -2147483647,0,2147483647,10:"},
  };
  for (const Case& c : cases) {
    try {
      (void)grabber->grab(c.rect);
      // Not fatal, so the remaining rectangles are tried as well.
      ADD_FAILURE() << "no failure for " << platform::describe(c.rect);
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
  }
  // The grabber is still fine afterwards.
  EXPECT_EQ(grabber->grab({0, 0, 3, 2}).rgb.size(), 18u);
}

}  // namespace
}  // namespace qmrk
