/*
 * Checks the functions that turn stored settings into a window's scale, size and position, and
 * those that record them again. Geometry travels as text of the form WIDTHxHEIGHT+X+Y, where a
 * negative position keeps its plus sign, as in 1100x800+-8+-8. Most tests walk a table of cases
 * and capture what is printed, because the message, or its absence, is part of the expected
 * result. The scale tests compare doubles exactly, so binary rounding error that builds up over
 * repeated steps would show.
 */
#include "settings/window_state.h"

#include <gtest/gtest.h>

#include "core/number_text.h"
#include "settings_fixture.h"
#include "support/json_field.h"

namespace qmrk {
namespace {

using testing::has_line_starting;
using testing::json_field;
using testing::printed_lines;
using testing::write_bytes;

// For the 1024x768 window used in most cases, this screen allows positions up to x = 1920 - 1024 =
// 896 and y = 1080 - 768 = 312.
constexpr WindowSize kScreen{1920, 1080};

// A position is moved so that the window fits on the screen: x 1500 becomes 896 and y -30 becomes
// 0. A window wider than the screen keeps its size and goes to the left edge, so 2500 wide gives x
// = 0.
TEST(FirstGeometry, ComesFromTheFourKeysClampedToTheScreen) {
  struct Case {
    const char* file;  // nullptr: no file
    WindowPlacement placement;
    // Only the start of the line is compared, because the error cases end in details that the
    // table leaves out.
    const char* line;
  };
  const WindowPlacement initial{std::nullopt, kInitialWindowSize};
  // A missing or null key quietly gives the default. A key that is present but unusable (text, a
  // fraction, a number too large for an int, a zero width) is reported as an error, as is a file
  // that is not a plain JSON object, such as one with a byte order mark before the brace. Both
  // paths end in the same initial placement.
  const Case cases[] = {
      {nullptr, initial, "No settings file found, using default geometry"},
      {R"({"__window_x__": 448, "__window_y__": 156, "__window_width__": 1024,
           "__window_height__": 768})",
       {"1024x768+448+156", {}},
       "Restored window geometry: 1024x768+448+156"},
      {R"({"__window_x__": 1500, "__window_y__": -30, "__window_width__": 1024,
           "__window_height__": 768})",
       {"1024x768+896+0", {}},
       "Restored window geometry: 1024x768+896+0"},
      {R"({"__window_x__": 100, "__window_y__": 500, "__window_width__": 2500,
           "__window_height__": 768})",
       {"2500x768+0+312", {}},
       "Restored window geometry: 2500x768+0+312"},
      {R"({"__window_x__": 1, "__window_y__": 2, "__window_width__": 1024})", initial,
       "Using default window geometry"},
      {R"({"__window_x__": 1, "__window_y__": null, "__window_width__": 1024,
           "__window_height__": 768})",
       initial, "Using default window geometry"},
      {R"({"__window_x__": "1", "__window_y__": 2, "__window_width__": 1024,
           "__window_height__": 768})",
       initial, "Error loading window geometry: "},
      {R"({"__window_x__": 1.5, "__window_y__": 2, "__window_width__": 1024,
           "__window_height__": 768})",
       initial, "Error loading window geometry: "},
      {R"({"__window_x__": 1, "__window_y__": 2, "__window_width__": 99999999999,
           "__window_height__": 768})",
       initial, "Error loading window geometry: "},
      {R"({"__window_x__": 1, "__window_y__": 2, "__window_width__": 0,
           "__window_height__": 768})",
       initial, "Error loading window geometry: "},
      {"{oops", initial, "Error loading window geometry: "},
      {"\xEF\xBB\xBF{}", initial, "Error loading window geometry: "},
      {"[1, 2]", initial, "Error loading window geometry: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    testing::TempFolder temp;
    const auto file = temp.path() / "settings.json";
    if (c.file) write_bytes(file, c.file);
    WindowPlacement placement;
    // The file is read inside the capture as well, so a line printed while reading it would count
    // towards the single line expected below.
    const auto lines = printed_lines(
        [&] { placement = first_window_geometry(read_settings_file(file), kScreen); });
    EXPECT_EQ(placement.geometry, c.placement.geometry);
    // The size matters only when there is no geometry text, so the cases that expect text leave it
    // empty and it is not compared.
    if (!c.placement.geometry) {
      EXPECT_EQ(placement.size, kInitialWindowSize);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
  }
}

// A stored geometry string wins over the four separate keys and is taken as it stands, even at -8.
// Without one, width and height are multiplied by the scale and the position is then fitted to the
// screen: at 1.5, 1024x768 becomes 1536x1152, x 448 drops to 1920 - 1536 = 384, and y drops to 0
// because the window is taller than the screen.
TEST(WindowStateRestore, DecidesScaleAndGeometryFromTheMap) {
  struct Case {
    const char* map;
    double scale;
    // True when the stored scale is usable or none is stored; false when a stored one is rejected,
    // and the scale then falls back to 1.0.
    bool font_pass;
    std::optional<std::string> geometry;
    const char* line;  // nullptr: nothing printed
  };
  // Scaled sizes are cut, not rounded: 1023 * 1.25 = 1278.75 gives 1278, and 767 * 1.25 = 958.75
  // gives 958, so y becomes 1080 - 958 = 122. A scale of 1e308 is dropped, and the geometry is
  // then built unscaled. At 1e8 the scale stays, since nine times it still fits an int, but the
  // width does not, so only the geometry is lost.
  const Case cases[] = {
      // No scale stored: the pass runs at 1.0, as at every later start.
      {"{}", 1.0, true, std::nullopt, nullptr},
      {R"({"__window_geometry__": "1100x800+-8+-8", "__window_x__": 5, "__window_y__": 5,
           "__window_width__": 1024, "__window_height__": 768})",
       1.0, true, "1100x800+-8+-8", nullptr},
      {R"({"__window_scale__": 1.5, "__window_x__": 448, "__window_y__": 156,
           "__window_width__": 1024, "__window_height__": 768})",
       1.5, true, "1536x1152+384+0", nullptr},
      {R"({"__window_scale__": 1.5, "__window_x__": 100, "__window_y__": 10,
           "__window_width__": 1024, "__window_height__": 600})",
       1.5, true, "1536x900+100+10", nullptr},
      {R"({"__window_scale__": 1.25, "__window_geometry__": "", "__window_x__": 448,
           "__window_y__": 156, "__window_width__": 1023, "__window_height__": 767})",
       1.25, true, "1278x958+448+122", nullptr},
      {R"({"__window_geometry__": null, "__window_x__": 1, "__window_y__": 2,
           "__window_width__": 1024, "__window_height__": 768})",
       1.0, true, "1024x768+1+2", nullptr},
      {R"({"__window_scale__": 3.0})", 3.0, true, std::nullopt, nullptr},
      {R"({"__window_scale__": 2})", 2.0, true, std::nullopt, nullptr},
      {R"({"__window_scale__": 0})", 1.0, false, std::nullopt, nullptr},
      {R"({"__window_scale__": -1})", 1.0, false, std::nullopt, nullptr},
      {R"({"__window_scale__": "1.5"})", 1.0, false, std::nullopt, nullptr},
      {R"({"__window_scale__": true})", 1.0, false, std::nullopt, nullptr},
      {R"({"__window_scale__": null})", 1.0, false, std::nullopt, nullptr},
      // Hand-edited values that cannot be used fall back with a line instead of ending the start.
      {R"({"__window_scale__": 1e308, "__window_x__": 1, "__window_y__": 2,
           "__window_width__": 1024, "__window_height__": 768})",
       1.0, false, "1024x768+1+2", "Error restoring window state: "},
      {R"({"__window_scale__": 1e8, "__window_x__": 1, "__window_y__": 2,
           "__window_width__": 1024, "__window_height__": 768})",
       1e8, true, std::nullopt, "Error restoring window state: "},
      {R"({"__window_geometry__": 1100, "__window_x__": 1, "__window_y__": 2,
           "__window_width__": 1024, "__window_height__": 768})",
       1.0, true, std::nullopt, "Error restoring window state: "},
      {R"({"__window_x__": "448", "__window_y__": 2, "__window_width__": 1024,
           "__window_height__": 768})",
       1.0, true, std::nullopt, "Error restoring window state: "},
      {R"({"__window_x__": 1, "__window_y__": 2, "__window_width__": [1024],
           "__window_height__": 768})",
       1.0, true, std::nullopt, "Error restoring window state: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    WindowStateRestore restore;
    const auto lines =
        printed_lines([&] { restore = restore_window_state(SettingsMap::parse(c.map), kScreen); });
    EXPECT_EQ(restore.scale_factor, c.scale);
    EXPECT_EQ(restore.font_pass, c.font_pass);
    EXPECT_EQ(restore.placement.geometry, c.geometry);
    // The stand-by size here is kFallbackWindowSize, while first_window_geometry uses
    // kInitialWindowSize.
    if (!c.geometry) {
      EXPECT_EQ(restore.placement.size, kFallbackWindowSize);
    }
    if (c.line) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// A window stays put while enough of it can be seen: at x 1800, 1920 - 1800 = 120 pixels show and
// it is kept, but at 1850 only 70 do and it moves to 896. Just the coordinate that does not fit
// changes, so y stays 100 there. With two screens, x 3500 lies past the second one's right edge at
// 1920 + 1280 = 3200 and becomes 3200 - 1024 = 2176.
TEST(KeepOnScreens, MovesOnlyAWindowThatLiesOffEveryScreen) {
  const std::vector<WindowGeometry> one = {{1920, 1080, 0, 0}};
  const std::vector<WindowGeometry> two = {{1920, 1080, 0, 0}, {1280, 1024, 1920, 0}};
  struct Case {
    const char* text;
    // A reference, so the screen lists must outlive the table; both are declared before it.
    const std::vector<WindowGeometry>& screens;
    const char* kept;
  };
  // The lowest int as a position checks that the edge arithmetic does not overflow. Text without a
  // position, or that is no geometry at all, comes back unchanged.
  const Case cases[] = {
      {"1100x800+-8+-8", one, "1100x800+-8+-8"},
      {"1024x768+1800+100", one, "1024x768+1800+100"},  // 120 pixels still on the screen
      {"1024x768+50000+50000", one, "1024x768+896+312"},
      {"1024x768+-5000+100", one, "1024x768+0+100"},
      {"1024x768+1850+100", one, "1024x768+896+100"},  // 70 pixels: too few to grab it by
      {"1024x768+100+1060", one, "1024x768+100+312"},
      {"3000x2000+5000+-5000", one, "3000x2000+0+0"},  // larger than the screen: its corner
      {"1024x768+2000+100", two, "1024x768+2000+100"},
      {"1024x768+3500+200", two, "1024x768+2176+200"},
      {"1024x768+-2147483648+-2147483648", one, "1024x768+0+0"},
      {"1024x768", one, "1024x768"},
      {"not a geometry", one, "not a geometry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string kept;
    const auto lines = printed_lines([&] { kept = keep_on_screens(c.text, c.screens); });
    EXPECT_EQ(kept, c.kept);
    if (kept == c.text) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{"Window geometry " + std::string(c.text) +
                                                " lies off every screen; using " + kept});
    }
  }
  // With no screens there is nothing to fit the window to, so even a far-off position is returned
  // as it came.
  EXPECT_EQ(keep_on_screens("1024x768+50000+0", {}), "1024x768+50000+0");
}

TEST(SaveWindowGeometry, RecordsTheSixKeysInOrder) {
  SettingsMap map = SettingsMap::parse(R"({"Home": {}, "__window_scale__": 1.0})");
  std::vector<std::string> lines =
      printed_lines([&] { EXPECT_TRUE(record_window_geometry(map, "1936x1056+-8+-8", 1.1)); });
  EXPECT_EQ(lines, std::vector<std::string>{"Saved window geometry: 1936x1056+-8+-8"});
  EXPECT_EQ(map.dump(), R"({"Home":{},"__window_scale__":1.1,"__window_x__":-8,"__window_y__":-8,)"
                        R"("__window_width__":1936,"__window_height__":1056,)"
                        R"("__window_geometry__":"1936x1056+-8+-8"})");

  // Matched from the start; what follows a match does not matter.
  EXPECT_TRUE(
      printed_lines([&] { record_window_geometry(map, "800x600+1+2 extra", 1.0); }).size() == 1);
  EXPECT_EQ(json_field(map, "__window_x__"), 1);
  // The text is stored whole, with the part after the match, while the numbers come from the
  // matched part alone.
  EXPECT_EQ(json_field(map, "__window_geometry__"), "800x600+1+2 extra");

  // Refused are a missing position, a leading space, minus signs in place of the plus separators,
  // a number beyond the int range and a doubled plus.
  for (const char* refused : {"garbage", "800x600", " 800x600+1+2", "800x600-1-2",
                              "800x600+1+99999999999", "800x600++1+2"}) {
    // The copy shows that a refusal leaves the whole map as it was, with no key half updated.
    SettingsMap before = map;
    EXPECT_TRUE(
        printed_lines([&] { EXPECT_FALSE(record_window_geometry(map, refused, 1.0)); }).empty());
    EXPECT_EQ(map, before) << refused;
  }
}

// Plain addition drifts, since 1.1 + 0.1 is 1.2000000000000002 in binary, so each step has to be
// rounded. The shortest text form makes such drift visible, where fewer printed digits would hide
// it.
TEST(ScaleWindow, StepsOfATenthStayOnTheGridWithinTheRange) {
  double scale = 1.0;
  std::vector<std::string> steps;
  for (int i = 0; i < 10; ++i) {
    if (const auto next = next_window_scale(scale, 0.1)) {
      scale = *next;
      steps.push_back(format_double_shortest(scale));
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8",
                                             "1.9", "2.0"}));
  // An empty result means there is nothing to change: the scale already stands at the upper end,
  // 2.0.
  EXPECT_EQ(next_window_scale(scale, 0.1), std::nullopt);
  // value_or keeps the current scale if a step is refused, so the loop cannot go below the lower
  // end.
  for (int i = 0; i < 10; ++i) scale = next_window_scale(scale, -0.1).value_or(scale);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(scaled_font_size(scale), 9);

  EXPECT_EQ(next_window_scale(0.5, -0.1), std::nullopt);
  // A step that would pass the end stops on it: 0.55 - 0.1 = 0.45 becomes 0.5.
  EXPECT_EQ(next_window_scale(0.55, -0.1), 0.5);
  EXPECT_EQ(next_window_scale(1.2000000000000002, 0.1), 1.3);
  // A zero step only brings a stored scale into range; it never rounds one that is in range.
  EXPECT_EQ(next_window_scale(3.0, 0), 2.0);
  // The lower end works the same way: 0.2 is raised to 0.5 even though the step is zero.
  EXPECT_EQ(next_window_scale(0.2, 0), 0.5);
  EXPECT_EQ(next_window_scale(1.5, 0), std::nullopt);
  EXPECT_EQ(next_window_scale(1.2000000000000002, 0), std::nullopt);
}

// "-" after "+" (and "+" after "-") gives back the scale and the font size it started from.
TEST(ScaleWindow, AStepAndItsOppositeGiveBackTheStartingScale) {
  // Each start leaves room for a step both ways between 0.5 and 2.0; otherwise value() would throw
  // on an empty result. 1.25 and 1.77 show that a step does not snap to whole tenths: 1.77 goes to
  // 1.87 and back.
  for (const double start : {0.6, 0.7, 0.9, 1.0, 1.1, 1.25, 1.5, 1.77, 1.9}) {
    SCOPED_TRACE(start);
    double scale = start;
    for (int round_trip = 0; round_trip < 20; ++round_trip) {
      scale = next_window_scale(scale, 0.1).value();
      scale = next_window_scale(scale, -0.1).value();
      ASSERT_EQ(scale, start);
      scale = next_window_scale(scale, -0.1).value();
      scale = next_window_scale(scale, 0.1).value();
      ASSERT_EQ(scale, start);
    }
  }
}

TEST(ScaleWindow, FontSizesAreNineTimesTheScaleRoundedToNearest) {
  struct Case {
    double scale;
    int size;
  };
  // Halves go up: 9 * 0.5 = 4.5 gives 5 and 9 * 1.5 = 13.5 gives 14, while 9 * 0.6 = 5.4 gives 5.
  // A tiny scale would round to 0, so the result is held at 1 or more.
  const Case cases[] = {
      {1.0, 9},
      {1.1, 10},
      {1.2, 11},
      {0.5, 5},
      {0.6, 5},
      {1.5, 14},
      {2.0, 18},
      {3.0, 27},
      {1.2000000000000002, 11},
      {0.9999999999999992, 9},  // stored by earlier steps that gathered binary error
      {1e-300, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(scaled_font_size(c.scale), c.size) << c.scale;
  // Nine times 1e308 is beyond the range of a double, let alone an int, so the function throws
  // instead of converting it.
  EXPECT_THROW(scaled_font_size(1e308), std::out_of_range);
}

TEST(ScaleWindow, TheMapKeepsTheScaleOfAStep) {
  SettingsMap map = SettingsMap::object();
  // The value is stored as given, so the rounding must already have been done by
  // next_window_scale.
  record_window_scale(map, 1.2);
  EXPECT_EQ(map.dump(), R"({"__window_scale__":1.2})");
}

}  // namespace
}  // namespace qmrk
