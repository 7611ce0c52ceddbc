// Watching at the cost of what was drawn: which parts a pass grabs, and, with another X client
// drawing at random on a real X server, passes driven by the server's damage reports giving
// pass by pass what passes that grab everything give.
#include "capture/monitor_grab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "painted_window.h"
#include "saved_files.h"
#include "support/manual_time.h"

namespace qmrk::capture {
namespace {

namespace fs = std::filesystem;
using platform::RgbImage;
using platform::ScreenDamage;
using platform::ScreenRect;
using Kind = AreaGrab::Kind;

// ---------------------------------------------------------------------------------------------
// Which parts of the area a pass grabs.

TEST(PlanAreaGrabTest, GrabsWhatWasDrawnInTheAreaAndNoMore) {
  const ScreenRect area{100, 100, 500, 400};
  struct Case {
    const char* what;
    ScreenDamage damage;
    AreaGrab expected;
    std::vector<ScreenRect> left_out = {};
  };
  const Case cases[] = {
      {"unknown damage", {}, {Kind::whole, {}}},
      {"nothing drawn", {false, {}}, {Kind::nothing, {}}},
      {"drawn only outside, and touching the edges from outside",
       {false, {{0, 0, 100, 1080}, {500, 100, 600, 400}, {100, 400, 500, 410}}},
       {Kind::nothing, {}}},
      {"drawn inside and across the edges: clipped",
       {false, {{120, 130, 140, 150}, {450, 0, 700, 120}}},
       {Kind::parts, {{120, 130, 140, 150}, {450, 100, 500, 120}}}},
      {"the whole screen drawn", {false, {{0, 0, 1920, 1080}}}, {Kind::parts, {area}}},
      {"drawn inside a part left out (the program's own window): not fetched",
       {false, {{220, 230, 240, 250}, {300, 300, 320, 320}}},
       {Kind::parts, {{300, 300, 320, 320}}},
       {{200, 200, 300, 300}}},
      {"drawn across a part left out: fetched",
       {false, {{280, 230, 320, 250}}},
       {Kind::parts, {{280, 230, 320, 250}}},
       {{200, 200, 300, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plan_area_grab(c.damage, area, c.left_out), c.expected);
  }
}

TEST(PlanAreaGrabTest, ManyRectanglesAreGrabbedAsTheirBoxAndAFloodAsTheWholeArea) {
  const ScreenRect area{0, 0, 1000, 1000};
  ScreenDamage damage{false, {}};
  // Small squares on a diagonal, 15 pixels apart, so none touch and each stays a part of its own
  // up to the limit.
  for (std::size_t i = 0; i < kMaxGrabParts; ++i) {
    const int at = 10 + static_cast<int>(i) * 20;
    damage.rects.push_back({at, at, at + 5, at + 5});
  }
  EXPECT_EQ(plan_area_grab(damage, area).parts.size(), kMaxGrabParts) << "one grab each";
  // One part too many, so the parts give way to their common box. Its right edge 905 comes from
  // this rectangle and its bottom edge 315 from the last square, 10 + 15 * 20 + 5, which fixes
  // kMaxGrabParts at 16 for the expected value below.
  damage.rects.push_back({900, 20, 905, 22});
  damage.rects.push_back({2000, 2000, 2100, 2100});  // outside: takes no part in the box
  EXPECT_EQ(plan_area_grab(damage, area), (AreaGrab{Kind::parts, {{10, 10, 905, 315}}}));

  // The same single pixel over and over: the box would be one pixel, yet the count alone must turn
  // the plan into a whole grab.
  ScreenDamage flood{false, std::vector<ScreenRect>(kFloodedRects + 1, {0, 0, 1, 1})};
  EXPECT_EQ(plan_area_grab(flood, area).kind, Kind::whole);
}

// ---------------------------------------------------------------------------------------------
// The real grabber behind a window that counts what the passes grab of the monitor area, and
// that can hide the damage (a server without DAMAGE) or claim that nothing was drawn (a
// server that misses drawings).

class ObservedGrabber final : public platform::ScreenGrabber {
 public:
  // `reported` passes the real answer on, `hidden` makes it unknown every time, and `never_drawn`
  // turns a known answer into "nothing drawn".
  enum class Damage { reported, hidden, never_drawn };
  explicit ObservedGrabber(Damage damage) : damage_(damage) {}

  RgbImage grab(const ScreenRect& rect) override { return real_->grab(rect); }
  void grab_into(const ScreenRect& rect, RgbImage& image,
                 std::vector<std::uint8_t>& changed_rows) override {
    // Counts only grabs of exactly the monitor rectangle. A grab of the screenshot area is counted
    // too when both areas are the same, which is why a first pass can give 2.
    if (rect == monitor) ++whole_grabs;
    real_->grab_into(rect, image, changed_rows);
  }
  void grab_parts_into(const ScreenRect& rect, std::span<const ScreenRect> parts, RgbImage& image,
                       std::vector<std::uint8_t>& changed_rows) override {
    ++part_grabs;
    real_->grab_parts_into(rect, parts, image, changed_rows);
  }
  ScreenDamage take_damage() override {
    // The real grabber is asked in every mode, so the modes differ only in the answer handed on,
    // not in the calls made to the server side.
    ScreenDamage damage = real_->take_damage();
    if (damage_ == Damage::hidden) return {};
    // An unknown answer still goes through as unknown; otherwise a pass with no damage to go by
    // would be told to grab nothing.
    if (damage_ == Damage::never_drawn && !damage.unknown) return {false, {}};
    return damage;
  }

  // To be set before a pass, and again whenever the monitor area moves, or whole_grabs misses the
  // grabs of that area.
  ScreenRect monitor;
  int whole_grabs = 0;
  int part_grabs = 0;

 private:
  Damage damage_;
  std::unique_ptr<platform::ScreenGrabber> real_ = platform::make_screen_grabber();
};

std::string area_text(const ScreenRect& rect) { return platform::describe(rect); }

// One pass watching the area and saving it too, at sensitivity 50, its printed lines left
// out; whether it saved.
bool quiet_pass(CaptureEngine& engine, ObservedGrabber& grabber, const Clock& clock,
                const std::string& area, const fs::path& folder) {
  ::testing::internal::CaptureStdout();
  const bool saved =
      engine
          .perform_capture({area, area, 50, folder, ScreenLayout::with_one_scale(1.0), {}}, grabber,
                           clock)
          .saved;
  ::testing::internal::GetCapturedStdout();
  return saved;
}

TEST(MonitorGrabTest, AServerThatMissesDrawingsIsCaughtByTheWholeGrabEveryTenSeconds) {
  testing::ManualClock clock;
  CaptureEngine engine(clock.seconds());
  ObservedGrabber grabber(ObservedGrabber::Damage::never_drawn);
  testing::PaintedWindow window(0, 0, 200, 100);
  window.paint(testing::make_pattern(200, 100));
  testing::ScratchFolder folder;
  grabber.monitor = window.rect();
  const std::string area = area_text(window.rect());
  const auto pass = [&] { return quiet_pass(engine, grabber, clock, area, folder.path()); };
  ASSERT_TRUE(pass());
  EXPECT_EQ(grabber.whole_grabs, 1) << "the monitor area, saved as it was compared";

  window.fill(0, 0, 0);
  clock.advance(std::chrono::milliseconds(9900));
  EXPECT_FALSE(pass()) << "told that nothing was drawn, the pass grabs nothing";
  EXPECT_EQ(grabber.whole_grabs, 1);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(pass()) << "ten seconds after the last whole grab the change is found";
}

TEST(MonitorGrabTest, APassThatFindsNothingDrawnGrabsNothing) {
  testing::ManualClock clock;
  CaptureEngine engine(clock.seconds());
  ObservedGrabber grabber(ObservedGrabber::Damage::reported);
  testing::PaintedWindow window(300, 200, 120, 80);
  window.paint(testing::make_pattern(120, 80));
  testing::ScratchFolder folder;
  grabber.monitor = window.rect();
  const std::string area = area_text(window.rect());
  const auto pass = [&] {
    quiet_pass(engine, grabber, clock, area, folder.path());
    clock.advance(std::chrono::milliseconds(100));
  };
  pass();
  EXPECT_EQ(grabber.whole_grabs, 1) << "the monitor area, saved as it was compared";
  for (int i = 0; i < 12; ++i) pass();
  EXPECT_EQ(grabber.whole_grabs, 1) << "nothing drawn, nothing grabbed";
  EXPECT_EQ(grabber.part_grabs, 0);
  window.paint(testing::make_pattern(4, 4, 9), 10, 10);
  pass();
  EXPECT_EQ(grabber.part_grabs, 1) << "what was drawn is grabbed";
}

// ---------------------------------------------------------------------------------------------
// Another X client that draws at random: override-redirect windows (no window manager in the
// way) with background colours, so whatever a change uncovers the server paints at once, and
// the root window's colour.

class Scribbler {
 public:
  explicit Scribbler(std::uint32_t seed) : random_(seed) {
    int screen_number = 0;
    // xcb_connect returns a connection object even when it fails, so the error has to be asked for
    // before anything is read from it.
    connection_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("no X display");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
    screen_ = screens.data;
    gc_ = xcb_generate_id(connection_);
    // Made for the root window, the graphics context also fits the windows opened later, because
    // they take the root's depth. Every fill shares it and sets its own foreground first.
    xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
    set_root_colour(0x203040);
  }
  Scribbler(const Scribbler&) = delete;
  Scribbler& operator=(const Scribbler&) = delete;
  ~Scribbler() {
    for (const Window& window : windows_) xcb_destroy_window(connection_, window.id);
    // The root's background is not removed with this client's windows, so it is set to black here.
    // The call also waits for the server, so the windows are gone before the connection closes.
    set_root_colour(screen_->black_pixel);
    xcb_disconnect(connection_);
  }

  // One to three random drawings, done by the server when this returns.
  void scribble(std::string& log) {
    const int count = 1 + pick(0, 2);
    for (int i = 0; i < count; ++i) act(log);
    sync();
  }

  // Both ends are included. The test draws its own choices from here too, so one seed fixes the
  // whole run, and an added or removed call shifts everything after it.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  struct Window {
    xcb_window_t id;
    int x, y, width, height;
    // Follows what was last asked of the server, since the map and unmap choice flips it without
    // querying.
    bool mapped;
  };

  void act(std::string& log) {
    // Without a window the only choice is to open one, so the null pointer below is never used:
    // the fall-through into the move needs 12 windows.
    const int choice = windows_.empty() ? 0 : pick(0, 9);
    // Points into the vector, so it must not be used after open_window, whose push_back may move
    // the elements. That case leaves the switch at once.
    Window* window =
        windows_.empty() ? nullptr : &windows_[pick(0, static_cast<int>(windows_.size()) - 1)];
    switch (choice) {
      case 0:
        if (windows_.size() < 12) {
          open_window();
          log += "open ";
          break;
        }
        [[fallthrough]];
      case 1:
        window->x = pick(-40, 760);
        window->y = pick(-40, 520);
        configure(*window);
        log += "move ";
        break;
      case 2:
      case 3:
        fill(*window, random_colour());
        log += "paint ";
        break;
      case 4:
        fill(*window, last_colour_);  // drawn, yet the same pixels
        log += "repaint ";
        break;
      case 5:
        window->mapped = !window->mapped;
        if (window->mapped) {
          xcb_map_window(connection_, window->id);
        } else {
          xcb_unmap_window(connection_, window->id);
        }
        log += window->mapped ? "map " : "unmap ";
        break;
      case 6: {
        const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(connection_, window->id, XCB_CONFIG_WINDOW_STACK_MODE, above);
        log += "raise ";
        break;
      }
      case 7:
        // Never below 1: X refuses a window of zero width or height, and fill picks a start from 0
        // to width - 1.
        window->width = pick(1, 300);
        window->height = pick(1, 200);
        configure(*window);
        log += "resize ";
        break;
      case 8:
        set_root_colour(random_colour());
        log += "root ";
        break;
      default:
        log += "none ";
        break;
    }
  }

  void open_window() {
    // Values in braces are evaluated from left to right, so the order of the random picks is
    // fixed, as it would not be for function arguments.
    Window window{xcb_generate_id(connection_),
                  pick(-40, 760),
                  pick(-40, 520),
                  pick(1, 300),
                  pick(1, 200),
                  true};
    // The values must stand in the order of the mask bits, background pixel before
    // override-redirect, not in the order the mask names them.
    const std::uint32_t values[] = {random_colour(), 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window.id, screen_->root,
                      static_cast<std::int16_t>(window.x), static_cast<std::int16_t>(window.y),
                      static_cast<std::uint16_t>(window.width),
                      static_cast<std::uint16_t>(window.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window.id);
    windows_.push_back(window);
  }

  void configure(const Window& window) {
    const std::uint32_t values[] = {
        static_cast<std::uint32_t>(window.x), static_cast<std::uint32_t>(window.y),
        static_cast<std::uint32_t>(window.width), static_cast<std::uint32_t>(window.height)};
    xcb_configure_window(connection_, window.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
  }

  // A random rectangle of the window in one colour.
  void fill(const Window& window, std::uint32_t colour) {
    const std::uint32_t foreground[] = {colour};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, foreground);
    // The start is picked first and the size from what remains, so the rectangle stays inside the
    // window and has at least one pixel. In a window 300 wide, a start at 299 leaves a width of 1.
    const int x = pick(0, window.width - 1);
    const int y = pick(0, window.height - 1);
    const xcb_rectangle_t rect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                               static_cast<std::uint16_t>(pick(1, window.width - x)),
                               static_cast<std::uint16_t>(pick(1, window.height - y))};
    xcb_poly_fill_rectangle(connection_, window.id, gc_, 1, &rect);
  }

  void set_root_colour(std::uint32_t colour) {
    const std::uint32_t values[] = {colour};
    xcb_change_window_attributes(connection_, screen_->root, XCB_CW_BACK_PIXEL, values);
    // Changing the background paints nothing by itself; clearing does. Zero width and height mean
    // up to the window's far edges, so this covers the root wherever no window lies above it.
    xcb_clear_area(connection_, 0, screen_->root, 0, 0, 0, 0);
    sync();
  }

  // Colours far enough apart that a fill of a few hundred pixels may well count as changed,
  // and sometimes close, so that some do not.
  std::uint32_t random_colour() {
    // One time in four the grey stays within 8 of the last one. The mask wraps around instead of
    // clamping: 3 - 8 gives 251, a big step rather than a small one.
    const int grey = pick(0, 3) == 0 ? (last_grey_ + pick(-8, 8)) & 0xff : pick(0, 255);
    last_grey_ = grey;
    last_colour_ = static_cast<std::uint32_t>(grey << 16 | pick(0, 255) << 8 | grey);
    return last_colour_;
  }

  void sync() {
    // The server handles one client's requests in order, so once this reply is in, the drawings
    // sent before it are done. Without the wait, a drawing could land between the two watchers'
    // grabs and make them differ. The reply belongs to the caller and is freed.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  std::mt19937 random_;
  xcb_connection_t* connection_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
  xcb_gcontext_t gc_ = 0;
  std::vector<Window> windows_;
  int last_grey_ = 128;
  std::uint32_t last_colour_ = 0;
};

// One watcher: an engine with its grabber, clock and folder.
struct Watcher {
  Watcher(ObservedGrabber::Damage damage, const testing::ManualClock& clock, fs::path into)
      : grabber(damage), engine(clock.seconds()), folder(std::move(into)) {
    fs::create_directories(folder);
  }
  ObservedGrabber grabber;
  CaptureEngine engine;
  fs::path folder;
  int passes = 0;

  // One pass: what it printed and whether it saved.
  std::pair<std::string, bool> pass(const ScreenRect& monitor, const ScreenRect& screenshot,
                                    int sensitivity, const Clock& clock) {
    // The area may have moved since the last pass, and the counter compares against the current
    // one.
    grabber.monitor = monitor;
    ++passes;
    ::testing::internal::CaptureStdout();
    const CaptureResult result = engine.perform_capture({area_text(monitor),
                                                         area_text(screenshot),
                                                         sensitivity,
                                                         folder,
                                                         ScreenLayout::with_one_scale(1.0),
                                                         {}},
                                                        grabber, clock);
    // The text is compared between watchers whose folders differ, so it can only match as long as
    // it does not name the folder.
    return {::testing::internal::GetCapturedStdout(), result.saved};
  }
};

TEST(DamageDrivenWatchTest, GivesWhatAPollingWatchGivesPassByPass) {
  // Two monitor areas of one size, so that moving it keeps the comparison at that size.
  const ScreenRect areas[] = {{40, 30, 680, 430}, {90, 70, 730, 470}};
  // Reaches past the right edge of both monitor areas (680 and 730), so part of a saved picture
  // lies where the monitor grabs do not look.
  const ScreenRect screenshot{600, 300, 760, 420};
  constexpr int kSteps = 150;
  int damage_whole_grabs = 0;
  int damage_part_grabs = 0;
  int damage_passes = 0;
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::ManualClock clock;
    Scribbler scribbler(seed);
    testing::ScratchFolder scratch;
    // Both watchers read one clock, so their ten-second limits and whatever depends on the time
    // agree; only the damage answer sets them apart.
    Watcher damage(ObservedGrabber::Damage::reported, clock, scratch.path() / "damage");
    Watcher polling(ObservedGrabber::Damage::hidden, clock, scratch.path() / "polling");
    int area = 0;
    std::string log;
    for (int step = 0; step < kSteps; ++step) {
      log = "step " + std::to_string(step) + ": ";
      // The first pass sees just the plain root colour, giving both watchers the same start before
      // any drawing.
      if (step > 0) scribbler.scribble(log);
      if (scribbler.pick(0, 19) == 0) {
        area = 1 - area;
        log += "(monitor area moved) ";
      }
      // About one step in ten jumps past the ten-second limit and forces a whole grab; the others
      // stay on the damage path.
      clock.advance(std::chrono::milliseconds(scribbler.pick(0, 9) == 0 ? 10500 : 100));
      const int sensitivity = scribbler.pick(1, 100);
      // In either order: neither watcher's grabs may disturb the other's.
      const bool damage_first = scribbler.pick(0, 1) == 0;
      std::pair<std::string, bool> by_damage;
      std::pair<std::string, bool> by_polling;
      // Just one of the two damage calls runs, before or after the polling pass, with nothing
      // drawn in between.
      if (damage_first) by_damage = damage.pass(areas[area], screenshot, sensitivity, clock);
      by_polling = polling.pass(areas[area], screenshot, sensitivity, clock);
      if (!damage_first) by_damage = damage.pass(areas[area], screenshot, sensitivity, clock);
      SCOPED_TRACE(log);
      // Stops at the first difference, since later passes build on what the engines kept and would
      // only repeat it.
      ASSERT_EQ(by_damage, by_polling);
      ASSERT_NE(damage.engine.previous_screenshot(), nullptr);
      // Compares the kept pictures as well, so a region left stale by a missed part shows up here
      // even when both passes made the same decision.
      ASSERT_TRUE(damage.engine.previous_screenshot()->rgb ==
                  polling.engine.previous_screenshot()->rgb);
    }
    // The files saved are the same pictures under the same names.
    const std::set<std::string> names = testing::names_in(damage.folder);
    EXPECT_EQ(names, testing::names_in(polling.folder));
    for (const std::string& name : names) {
      EXPECT_TRUE(testing::decode_png(damage.folder / name).rgb ==
                  testing::decode_png(polling.folder / name).rgb)
          << name;
    }
    EXPECT_GE(names.size(), 5u) << "the drawings should have been seen as changes now and then";
    damage_whole_grabs += damage.grabber.whole_grabs;
    damage_part_grabs += damage.grabber.part_grabs;
    damage_passes += damage.passes;
    // The screenshot area is a different rectangle from both monitor areas, so saving adds nothing
    // to this count and it stays at one per pass.
    EXPECT_EQ(polling.grabber.whole_grabs, polling.passes) << "the polling watch grabs every time";
  }
  // The damage-driven watch took each of its ways: grabbed nothing, parts, or everything.
  EXPECT_GT(damage_part_grabs, damage_passes / 10);
  // With 3 seeds of 150 steps there are 450 passes: more than 45 part grabs are wanted, and fewer
  // than 405 grabs in total, which leaves over 45 passes that grabbed nothing of the monitor area.
  EXPECT_LT(damage_whole_grabs + damage_part_grabs, damage_passes * 9 / 10);
}

}  // namespace
}  // namespace qmrk::capture
