// Which output a screen cast shows and how the desktop's logical pixels become the stream's,
// on the layouts a desktop can have: no desktop needed, only the arithmetic.
#include "platform/screen_cast_mapping.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qmrk::platform {
namespace {

const DesktopOutput kLeft{"HEADLESS-1", {0, 0, 1920, 1080}};
const DesktopOutput kRight{"HEADLESS-2", {1920, 0, 3840, 1080}};
// 1920x1080 at scale 1.5, right of the first.
const DesktopOutput kScaledRight{"HEADLESS-2", {1920, 0, 3200, 720}};
// Left of the primary one: negative coordinates.
const DesktopOutput kLeftOfPrimary{"HEADLESS-2", {-1280, 0, 0, 1024}};

// What the wlroots backend says of every output: 0,0 and the mode's size.
CastStreamInfo wlroots_stream(int width, int height) {
  return {42, true, 0, 0, true, width, height};
}

struct FindCase {
  std::string layout;
  std::vector<DesktopOutput> outputs;
  CastStreamInfo stream;
  int picture_width;
  int picture_height;
  SharedOutputHint hint;
  std::string expected;  // the output's name, or "" when the output cannot be known
};

class FindSharedOutput : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindSharedOutput, TakesTheOneOutputThatIsCertainOrNone) {
  const FindCase& c = GetParam();
  if (c.expected.empty()) {
    try {
      find_shared_output(c.stream, c.picture_width, c.picture_height, c.outputs, c.hint);
      ADD_FAILURE() << c.layout << ": an output was taken";
    } catch (const std::runtime_error& error) {
      // Says which outputs it could not tell apart, or that none fits.
      for (const DesktopOutput& output : c.outputs) {
        EXPECT_NE(std::string(error.what()).find(output.name), std::string::npos)
            << c.layout << ": " << error.what();
      }
    }
    return;
  }
  const DesktopOutput found =
      find_shared_output(c.stream, c.picture_width, c.picture_height, c.outputs, c.hint);
  EXPECT_EQ(found.name, c.expected) << c.layout;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FindSharedOutput,
    ::testing::Values(
        // Two outputs of one size: only the desktop's own word tells them apart.
        FindCase{"same size, wlroots names the second",
                 {kLeft, kRight},
                 wlroots_stream(1920, 1080),
                 1920,
                 1080,
                 {"HEADLESS-2", false},
                 "HEADLESS-2"},
        FindCase{"same size, wlroots names the first",
                 {kLeft, kRight},
                 wlroots_stream(1920, 1080),
                 1920,
                 1080,
                 {"HEADLESS-1", false},
                 "HEADLESS-1"},
        FindCase{"same size, nothing said but 0,0",
                 {kLeft, kRight},
                 wlroots_stream(1920, 1080),
                 1920,
                 1080,
                 {},
                 ""},
        FindCase{"same size, a backend that gives the real place",
                 {kLeft, kRight},
                 {7, true, 1920, 0, true, 1920, 1080},
                 1920,
                 1080,
                 {"", true},
                 "HEADLESS-2"},
        FindCase{"same size, a named output the program does not have",
                 {kLeft, kRight},
                 wlroots_stream(1920, 1080),
                 1920,
                 1080,
                 {"DP-3", false},
                 ""},
        // A scaled output sends more pixels than its logical size: its shape counts.
        FindCase{"scaled 1.5 beside another of the same shape, named",
                 {kLeft, kScaledRight},
                 wlroots_stream(1920, 1080),
                 1920,
                 1080,
                 {"HEADLESS-2", false},
                 "HEADLESS-2"},
        FindCase{"scaled 1.5 beside another of the same shape, unnamed",
                 {kLeft, kScaledRight},
                 wlroots_stream(1920, 1080),
                 1920,
                 1080,
                 {},
                 ""},
        FindCase{"scaled 1.25 alone",
                 {{"eDP-1", {0, 0, 1536, 864}}},
                 wlroots_stream(1920, 1080),
                 1920,
                 1080,
                 {},
                 "eDP-1"},
        FindCase{"scaled 1.5 with a rounded logical size",
                 {{"eDP-1", {0, 0, 911, 512}}},
                 wlroots_stream(1366, 768),
                 1366,
                 768,
                 {},
                 "eDP-1"},
        // Different shapes: the shape alone is certain.
        FindCase{"left of the primary, another shape",
                 {kLeft, kLeftOfPrimary},
                 wlroots_stream(1280, 1024),
                 1280,
                 1024,
                 {},
                 "HEADLESS-2"},
        FindCase{"no output of that shape",
                 {kLeft, kRight},
                 wlroots_stream(1280, 1024),
                 1280,
                 1024,
                 {},
                 ""}));

TEST(OutputMapping, MapsLogicalPixelsToTheStreamsByTheCompositorsScale) {
  struct Case {
    std::string layout;
    DesktopOutput output;
    int picture_width;
    int picture_height;
    ScreenRect area;
    ScreenRect stream;
  };
  const std::vector<Case> cases = {
      {"same size, second output", kRight, 1920, 1080, {2020, 50, 2420, 350}, {100, 50, 500, 350}},
      {"scale 1.5 (a drag from 100,50 to 500,350 on it)",
       kScaledRight,
       1920,
       1080,
       {2020, 50, 2420, 350},
       {150, 75, 750, 525}},
      {"scale 1.25",
       {"eDP-1", {0, 0, 1536, 864}},
       1920,
       1080,
       {100, 100, 900, 700},
       {125, 125, 1125, 875}},
      {"scale 2", {"eDP-1", {0, 0, 960, 540}}, 1920, 1080, {10, 20, 110, 70}, {20, 40, 220, 140}},
      {"left of the primary",
       kLeftOfPrimary,
       1280,
       1024,
       {-1200, 100, -1000, 300},
       {80, 100, 280, 300}},
      {"the whole scaled output",
       kScaledRight,
       1920,
       1080,
       {1920, 0, 3200, 720},
       {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    const OutputMapping mapping(c.output.logical, c.picture_width, c.picture_height);
    EXPECT_TRUE(mapping.contains(c.area)) << c.layout;
    EXPECT_EQ(mapping.to_stream(c.area), c.stream) << c.layout;
    // And back: the damage of those stream pixels covers the area again.
    EXPECT_EQ(mapping.to_desktop(c.stream), c.area) << c.layout;
  }
}

TEST(OutputMapping, KeepsAtLeastOneStreamPixelAndStaysInsideThePicture) {
  // Scale 0.5: a logical pixel is half a stream pixel.
  const OutputMapping half({0, 0, 1920, 1080}, 960, 540);
  EXPECT_EQ(half.to_stream({101, 101, 102, 102}).width(), 1);
  EXPECT_EQ(half.to_stream({101, 101, 102, 102}).height(), 1);
  const OutputMapping scaled(kScaledRight.logical, 1920, 1080);
  EXPECT_FALSE(scaled.contains({0, 0, 10, 10}));
  EXPECT_FALSE(scaled.contains({3190, 700, 3201, 720}));
  EXPECT_EQ(scaled.to_stream_edges({3000, 600, 3300, 800}), (ScreenRect{1620, 900, 1920, 1080}));
  // A damaged stream pixel covers the logical pixel it falls into.
  EXPECT_EQ(scaled.to_desktop({1, 1, 2, 2}), (ScreenRect{1920, 0, 1922, 2}));
}

}  // namespace
}  // namespace qmrk::platform
