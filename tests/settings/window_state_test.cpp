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

constexpr WindowSize kScreen{1920, 1080};

TEST(FirstGeometry, ComesFromTheFourKeysClampedToTheScreen) {
  struct Case {
    const char* file;  // nullptr: no file
    WindowPlacement placement;
    const char* line;
  };
  const WindowPlacement initial{std::nullopt, kInitialWindowSize};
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
    const auto lines = printed_lines([&] { placement = first_window_geometry(file, kScreen); });
    EXPECT_EQ(placement.geometry, c.placement.geometry);
    if (!c.placement.geometry) {
      EXPECT_EQ(placement.size, kInitialWindowSize);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
  }
}

TEST(WindowStateRestore, DecidesScaleAndGeometryFromTheMap) {
  struct Case {
    const char* map;
    double scale;
    bool font_pass;
    std::optional<std::string> geometry;
    const char* line;  // nullptr: nothing printed
  };
  const Case cases[] = {
      {"{}", 1.0, false, std::nullopt, nullptr},
      {R"({"__window_geometry__": "1100x800+-8+-8", "__window_x__": 5, "__window_y__": 5,
           "__window_width__": 1024, "__window_height__": 768})",
       1.0, false, "1100x800+-8+-8", nullptr},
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
       1.0, false, "1024x768+1+2", nullptr},
      {R"({"__window_scale__": 3.0})", 3.0, true, std::nullopt, nullptr},
      {R"({"__window_scale__": 2})", 2.0, true, std::nullopt, nullptr},
      {R"({"__window_scale__": 0})", 1.0, false, std::nullopt, nullptr},
      {R"({"__window_scale__": -1})", 1.0, false, std::nullopt, nullptr},
      {R"({"__window_scale__": "1.5"})", 1.0, false, std::nullopt, nullptr},
      {R"({"__window_scale__": true})", 1.0, false, std::nullopt, nullptr},
      // Hand-edited values that cannot be used fall back with a line instead of ending the start.
      {R"({"__window_scale__": 1e308, "__window_x__": 1, "__window_y__": 2,
           "__window_width__": 1024, "__window_height__": 768})",
       1.0, false, "1024x768+1+2", "Error restoring window state: "},
      {R"({"__window_scale__": 1e8, "__window_x__": 1, "__window_y__": 2,
           "__window_width__": 1024, "__window_height__": 768})",
       1e8, true, std::nullopt, "Error restoring window state: "},
      {R"({"__window_geometry__": 1100, "__window_x__": 1, "__window_y__": 2,
           "__window_width__": 1024, "__window_height__": 768})",
       1.0, false, std::nullopt, "Error restoring window state: "},
      {R"({"__window_x__": "448", "__window_y__": 2, "__window_width__": 1024,
           "__window_height__": 768})",
       1.0, false, std::nullopt, "Error restoring window state: "},
      {R"({"__window_x__": 1, "__window_y__": 2, "__window_width__": [1024],
           "__window_height__": 768})",
       1.0, false, std::nullopt, "Error restoring window state: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    WindowStateRestore restore;
    const auto lines =
        printed_lines([&] { restore = restore_window_state(SettingsMap::parse(c.map), kScreen); });
    EXPECT_EQ(restore.scale_factor, c.scale);
    EXPECT_EQ(restore.font_pass, c.font_pass);
    EXPECT_EQ(restore.placement.geometry, c.geometry);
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
  EXPECT_EQ(json_field(map, "__window_geometry__"), "800x600+1+2 extra");

  for (const char* refused : {"garbage", "800x600", " 800x600+1+2", "800x600-1-2",
                              "800x600+1+99999999999", "800x600++1+2"}) {
    SettingsMap before = map;
    EXPECT_TRUE(
        printed_lines([&] { EXPECT_FALSE(record_window_geometry(map, refused, 1.0)); }).empty());
    EXPECT_EQ(map, before) << refused;
  }
}

TEST(ScaleWindow, StepsByPlainAdditionWithinTheRange) {
  double scale = 1.0;
  std::vector<double> steps;
  for (int i = 0; i < 10; ++i) {
    if (const auto next = next_window_scale(scale, 0.1)) {
      scale = *next;
      steps.push_back(scale);
    }
  }
  EXPECT_EQ(scale, 2.0);
  EXPECT_EQ(steps.size(), 10u);
  EXPECT_EQ(format_double_shortest(steps[0]), "1.1");
  EXPECT_EQ(format_double_shortest(steps[1]), "1.2000000000000002");
  EXPECT_EQ(scaled_font_size(steps[0]), 9);
  EXPECT_EQ(scaled_font_size(steps[1]), 10);
  EXPECT_EQ(next_window_scale(scale, 0.1), std::nullopt);

  for (int i = 0; i < 10; ++i) scale = next_window_scale(scale, -0.1).value_or(scale);
  EXPECT_EQ(format_double_shortest(scale), "0.9999999999999992");
  EXPECT_EQ(scaled_font_size(scale), 8);

  EXPECT_EQ(next_window_scale(0.5, -0.1), std::nullopt);
  EXPECT_EQ(next_window_scale(0.55, -0.1), 0.5);
  EXPECT_EQ(next_window_scale(3.0, 0), 2.0);
  EXPECT_EQ(next_window_scale(0.2, 0), 0.5);
  EXPECT_EQ(next_window_scale(1.5, 0), std::nullopt);
  EXPECT_EQ(scaled_font_size(3.0), 27);
  EXPECT_EQ(scaled_font_size(2.0), 18);
  EXPECT_THROW(scaled_font_size(1e308), std::out_of_range);

  SettingsMap map = SettingsMap::object();
  record_window_scale(map, 1.2000000000000002);
  EXPECT_EQ(map.dump(), R"({"__window_scale__":1.2000000000000002})");
}

}  // namespace
}  // namespace qmrk
