// Real grabs of a real X server (Xvfb): run once with MIT-SHM and once on a server without it.
#include "platform/screen_grab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "painted_window.h"

namespace qmrk {
namespace {

using platform::RgbImage;
using platform::ScreenRect;
using ::testing::HasSubstr;

// Cuts out a part in the image's own coordinates. Nothing is clipped, so the part must lie inside
// the image.
RgbImage crop(const RgbImage& image, int x, int y, int width, int height) {
  RgbImage part{width, height, {}};
  for (int row = 0; row < height; ++row) {
    const auto* from = image.rgb.data() + (static_cast<std::size_t>(y + row) * image.width + x) * 3;
    part.rgb.insert(part.rgb.end(), from, from + static_cast<std::size_t>(width) * 3);
  }
  return part;
}

// Asks over a short-lived connection of its own, apart from the grabber's. No reply counts as not
// present.
bool server_has(const std::string& extension) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
      connection,
      xcb_query_extension(connection, static_cast<std::uint16_t>(extension.size()),
                          extension.data()),
      nullptr);
  const bool present = reply != nullptr && reply->present != 0;
  std::free(reply);
  xcb_disconnect(connection);
  return present;
}

// Only the presence of the variable counts: setting it to any value, even an empty one, announces
// a server without DAMAGE.
bool expect_damage() { return std::getenv("QMRK_EXPECT_NO_DAMAGE") == nullptr; }

// The smallest rectangle around all of them.
ScreenRect bounds(const std::vector<ScreenRect>& rects) {
  // at() throws on an empty list, so callers assert first that there are rectangles.
  ScreenRect box = rects.at(0);
  for (const ScreenRect& rect : rects) {
    box = {std::min(box.x1, rect.x1), std::min(box.y1, rect.y1), std::max(box.x2, rect.x2),
           std::max(box.y2, rect.y2)};
  }
  return box;
}

// Rectangles that overlap are counted twice, so a match with the painted area also shows that a
// report does not repeat pixels. Widening before the multiplication keeps large areas from
// overflowing.
std::int64_t area_of(const std::vector<ScreenRect>& rects) {
  std::int64_t area = 0;
  for (const ScreenRect& rect : rects) area += std::int64_t{rect.width()} * rect.height();
  return area;
}

// Closes the X connection of whichever client holds a damage object, as xkill would. (The
// server names the type of those resources "DamageExt".)
void kill_damage_client() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // The 9 is the length of the name. The 0 lets the server create the atom if it does not exist
  // yet; then no resource can match it and the count at the end fails.
  const auto atom_reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "DamageExt"), nullptr);
  ASSERT_NE(atom_reply, nullptr);
  const xcb_atom_t damage_type = atom_reply->atom;
  std::free(atom_reply);
  const auto clients =
      xcb_res_query_clients_reply(connection, xcb_res_query_clients(connection), nullptr);
  ASSERT_NE(clients, nullptr);
  int killed = 0;
  const xcb_res_client_t* client = xcb_res_query_clients_clients(clients);
  for (int i = 0; i < xcb_res_query_clients_clients_length(clients); ++i) {
    const auto resources = xcb_res_query_client_resources_reply(
        connection, xcb_res_query_client_resources(connection, client[i].resource_base), nullptr);
    // A client may disconnect between the listing and this query.
    if (resources == nullptr) continue;
    const xcb_res_type_t* types = xcb_res_query_client_resources_types(resources);
    for (int t = 0; t < xcb_res_query_client_resources_types_length(resources); ++t) {
      if (types[t].resource_type == damage_type && types[t].count > 0) {
        // Any resource id in a client's range names the client, so its base is enough to close the
        // connection.
        xcb_kill_client(connection, client[i].resource_base);
        ++killed;
      }
    }
    std::free(resources);
  }
  std::free(clients);
  // Requests wait in xcb's buffer. This round trip sends the kill and waits until the server has
  // processed it, before the caller goes on.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
  // None would mean that the grabber was not cut off, and several that other clients were hit as
  // well.
  EXPECT_EQ(killed, 1);
}

// GoogleTest builds the fixture anew for each test, so each begins with a new grabber that has
// reported no damage yet.
class ScreenGrabTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::ScreenGrabber> grabber = platform::make_screen_grabber();
};

// Compares the server with the environment in both directions, so that a wrongly started one fails
// here instead of quietly running the tests against the other kind.
TEST_F(ScreenGrabTest, TheServerIsTheOneThisRunIsMeantFor) {
  EXPECT_EQ(server_has("MIT-SHM"), std::getenv("QMRK_EXPECT_NO_SHM") == nullptr);
  EXPECT_EQ(server_has("DAMAGE"), expect_damage());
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
  // Screen position 117,61 less the window's origin 100,50 is 17,11 in the pattern.
  EXPECT_TRUE(part.rgb == crop(pattern, 17, 11, 37, 5).rgb);
}

TEST_F(ScreenGrabTest, KnowsTheColourChannels) {
  testing::PaintedWindow window(0, 0, 40, 10);
  // Three different values, so that swapped channels show: red and blue exchanged would read 01,
  // 80, ff.
  window.fill(0xff, 0x80, 0x01);
  const RgbImage image = grabber->grab({0, 0, 40, 10});
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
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

  // Nothing was painted in between, so no row may be flagged.
  grabber->grab_into(window.rect(), image, changed_rows);
  EXPECT_EQ(changed_rows, std::vector<std::uint8_t>(40, 0));

  // One pixel in row 7 and a band of rows 20..22, the latter in the tail of each row.
  window.paint(testing::make_pattern(1, 1, 99), 33, 7);
  // Column 33 lies in the third block of sixteen, 32 to 47; columns from 64 on form the tail, and
  // 67 to 69 are its last three.
  window.paint(testing::make_pattern(1, 3, 98), 67, 20);
  grabber->grab_into(window.rect(), image, changed_rows);
  std::vector<std::uint8_t> expected(40, 0);
  expected[7] = expected[20] = expected[21] = expected[22] = 1;
  EXPECT_EQ(changed_rows, expected);
  EXPECT_TRUE(image.rgb == grabber->grab(window.rect()).rgb) << "the kept image is up to date";

  // A rectangle of another size starts afresh.
  grabber->grab_into({200, 100, 232, 110}, image, changed_rows);
  // 232 - 200 by 110 - 100 gives 32x10, so the flags shrink to ten rows, all new.
  EXPECT_EQ(changed_rows, std::vector<std::uint8_t>(10, 1));
  EXPECT_EQ(image.width, 32);
}

TEST_F(ScreenGrabTest, AGrabOfPartsRefreshesOnlyThoseParts) {
  testing::PaintedWindow window(200, 100, 70, 40);
  const RgbImage before = testing::make_pattern(70, 40);
  window.paint(before);
  RgbImage image;
  std::vector<std::uint8_t> changed_rows;
  grabber->grab_into(window.rect(), image, changed_rows);

  // Two changes; the first grab of parts covers only the one at rows 3..4, and a part that
  // reaches outside the area is clipped to it.
  window.paint(testing::make_pattern(2, 2, 7), 5, 3);
  window.paint(testing::make_pattern(3, 1, 8), 60, 30);
  // In window coordinates the first part is columns 0 to 9 and rows 0 to 5, around the change at
  // 5,3. The second clips to the single pixel 0,0. Neither touches the change in row 30.
  const ScreenRect first[] = {{200, 100, 210, 106}, {150, 80, 201, 101}};
  grabber->grab_parts_into(window.rect(), first, image, changed_rows);
  std::vector<std::uint8_t> expected(40, 0);
  expected[3] = expected[4] = 1;
  EXPECT_EQ(changed_rows, expected);
  const RgbImage now = grabber->grab(window.rect());
  // Stops above row 30, where the kept image is still out of date.
  EXPECT_TRUE(crop(image, 0, 0, 70, 29).rgb == crop(now, 0, 0, 70, 29).rgb);
  EXPECT_TRUE(crop(image, 60, 30, 3, 1).rgb == crop(before, 60, 30, 3, 1).rgb)
      << "a change outside the parts is not grabbed";

  // Columns 55 to 69 and rows 25 to 39 of the window, which take in the change left out before.
  const ScreenRect second[] = {{255, 125, 270, 140}};
  grabber->grab_parts_into(window.rect(), second, image, changed_rows);
  expected.assign(40, 0);
  expected[30] = 1;
  EXPECT_EQ(changed_rows, expected);
  // Nothing was painted since the full grab, so the two partial grabs together must have caught up
  // with it.
  EXPECT_TRUE(image.rgb == now.rgb);

  // An image of another size holds nothing to build on: the whole rectangle is grabbed.
  RgbImage other{3, 3, std::vector<std::uint8_t>(27, 0)};
  grabber->grab_parts_into(window.rect(), second, other, changed_rows);
  EXPECT_TRUE(other.rgb == now.rgb);
  EXPECT_EQ(changed_rows, std::vector<std::uint8_t>(40, 1));
}

TEST_F(ScreenGrabTest, ReportsWhatAnotherClientDrewAndNothingMore) {
  testing::PaintedWindow window(100, 50, 300, 200);
  window.paint(testing::make_pattern(300, 200));
  EXPECT_TRUE(grabber->take_damage().unknown) << "the first report knows no past";
  if (!expect_damage()) {
    window.paint(testing::make_pattern(20, 10, 5), 30, 40);
    EXPECT_TRUE(grabber->take_damage().unknown) << "without DAMAGE every report is unknown";
    return;
  }
  platform::ScreenDamage damage = grabber->take_damage();
  EXPECT_FALSE(damage.unknown);
  EXPECT_TRUE(damage.rects.empty()) << "nothing was drawn";

  window.paint(testing::make_pattern(20, 10, 5), 30, 40);
  // The last pixel of the window, which tests the far edges of the report.
  window.paint(testing::make_pattern(1, 1, 6), 299, 199);
  damage = grabber->take_damage();
  ASSERT_FALSE(damage.unknown);
  ASSERT_FALSE(damage.rects.empty());
  // Exactly the pixels painted: 200 for the patch and 1 for the corner, with no enclosing box
  // added.
  EXPECT_EQ(area_of(damage.rects), 20 * 10 + 1);
  // The patch starts at 100 + 30, 50 + 40; the corner pixel ends at 100 + 300, 50 + 200, as the
  // right and bottom edges are exclusive.
  EXPECT_EQ(bounds(damage.rects), (ScreenRect{130, 90, 400, 250}));
  EXPECT_TRUE(grabber->take_damage().rects.empty()) << "a report forgets what it reported";

  // Unmapping a window shows the root window beneath it, which the server paints.
  {
    // The report taken inside this block uses up the damage of mapping and painting the cover, so
    // the one after it holds only what its removal uncovered.
    testing::PaintedWindow cover(500, 400, 10, 10);
    cover.fill(1, 2, 3);
    (void)grabber->take_damage();
  }
  damage = grabber->take_damage();
  ASSERT_FALSE(damage.rects.empty());
  EXPECT_EQ(bounds(damage.rects), (ScreenRect{500, 400, 510, 410}));
}

TEST_F(ScreenGrabTest, ALostConnectionIsOpenedAgainAndTrackingStartsAfresh) {
  if (!expect_damage()) GTEST_SKIP() << "the damage object names the client to cut off";
  testing::PaintedWindow window(10, 10, 40, 30);
  const RgbImage pattern = testing::make_pattern(40, 30);
  window.paint(pattern);
  (void)grabber->take_damage();
  // Tracking must be known to work before the cut, or the unknown reports below would prove
  // nothing.
  ASSERT_FALSE(grabber->take_damage().unknown);
  kill_damage_client();

  EXPECT_TRUE(grabber->take_damage().unknown) << "the report that finds the connection gone";
  // Grabbing between the two reports makes the grabber connect again, so the next report is the
  // first of a new connection and unknown for that reason.
  EXPECT_TRUE(grabber->grab(window.rect()).rgb == pattern.rgb) << "grabs on a new connection";
  EXPECT_TRUE(grabber->take_damage().unknown) << "the new connection's first report";
  window.paint(testing::make_pattern(2, 2, 3), 0, 0);
  const platform::ScreenDamage damage = grabber->take_damage();
  EXPECT_FALSE(damage.unknown);
  // Known again, and limited to the 2x2 patch at the window's origin 10,10.
  EXPECT_EQ(damage.rects, (std::vector<ScreenRect>{{10, 10, 12, 12}}));
}

// A large grab arrives in several bands: every one of them lands in its place.
TEST_F(ScreenGrabTest, TheWholeScreenIsGrabbedExactlyAndChangesAreFoundInEveryBand) {
  const char* screen = std::getenv("QMRK_SCREEN");
  const std::string size = screen != nullptr ? screen : "1920x1080x24";
  // stoi stops at the first character that is no digit: "1920x1080x24" gives 1920, and the rest
  // after the first x gives 1080.
  const int width = std::stoi(size);
  const int height = std::stoi(size.substr(size.find('x') + 1));
  testing::PaintedWindow window(0, 0, width, height);
  const RgbImage pattern = testing::make_pattern(width, height, 3);
  window.paint(pattern);
  RgbImage image;
  std::vector<std::uint8_t> changed_rows;
  grabber->grab_into({0, 0, width, height}, image, changed_rows);
  EXPECT_TRUE(image.rgb == pattern.rgb);

  // Rows spread from top to bottom, for height 1080: 0, 5, 360, 541 and 1079. The column moves
  // with the row: 0, 35, 600, 1867 and 1793 at width 1920.
  const int rows[] = {0, 5, height / 3, height / 2 + 1, height - 1};
  std::vector<std::uint8_t> expected(static_cast<std::size_t>(height), 0);
  for (const int row : rows) {
    window.paint(testing::make_pattern(1, 1, 50 + row), (row * 7) % width, row);
    expected[static_cast<std::size_t>(row)] = 1;
  }
  grabber->grab_into({0, 0, width, height}, image, changed_rows);
  EXPECT_EQ(changed_rows, expected);
  EXPECT_TRUE(image.rgb == grabber->grab({0, 0, width, height}).rgb);
  // The corner pixel can be checked against the first pattern because, at the default size, the
  // repainted pixel of the last row is in column 1793, not 1919.
  EXPECT_EQ(grabber->grab({width - 1, height - 1, width, height}).rgb,
            std::vector<std::uint8_t>(pattern.rgb.end() - 3, pattern.rgb.end()));
}

TEST_F(ScreenGrabTest, RectanglesThatAreEmptyOrOutsideFailNamingTheRectangle) {
  struct Case {
    ScreenRect rect;
    const char* message;
  };
  // The limits assume a screen of 1920x1080: 1921 and 1081 are one past its edges. In the last
  // case the width, 4294967294, does not fit an int, and only the start of the message is checked.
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
