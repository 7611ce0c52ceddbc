#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/area_text.h"
#include "core/form_state.h"
#include "core/geometry_text.h"
#include "core/number_text.h"
#include "core/paths.h"
#include "core/screen_layout.h"
#include "core/timers.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
using namespace qmrk;

TEST(NumberText, AcceptsDecimalNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  // An empty optional means the text must be refused. The two ends of the range differ: 1e-999 is
  // too small for a double and reads as 0, while 1e999 is too large and is refused. Blanks may
  // surround a number but not split it.
  const Case cases[] = {
      {"1.0", 1.0}, {" 60 ", 60.0},  {"-2.5", -2.5}, {"+3", 3.0},      {".5", 0.5},
      {"5.", 5.0},  {"1e3", 1000.0}, {"1E-2", 0.01}, {"\t0\n", 0.0},   {"1e-999", 0.0},
      {"", {}},     {"   ", {}},     {"5abc", {}},   {"abc", {}},      {"0x10", {}},
      {"inf", {}},  {"-inf", {}},    {"nan", {}},    {"Infinity", {}}, {"1e999", {}},
      {"1 2", {}},  {"1e", {}},      {"+-1", {}},    {".", {}},        {"1,5", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.expected) << "text: '" << c.text << "'";
  }
}

TEST(NumberText, WritesTheShortestDigitsPlainFromExponentMinusFourToFifteen) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers keep a ".0" in plain notation. The sum 1.0 + 0.1 + 0.1 carries a rounding error
  // that must show, since "1.2" would read back as a different double.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {60.0, "60.0"},
      {-8.0, "-8.0"},
      {1.1, "1.1"},
      {1.0 + 0.1 + 0.1, "1.2000000000000002"},
      {0.9999999999999992, "0.9999999999999992"},
      {0.1, "0.1"},
      {12345678.9, "12345678.9"},
      {123456789012345.6, "123456789012345.6"},
      // The lower end of plain notation: exponent -4 is plain, -5 is not.
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0x1.a36e2eb1c432cp-14, "9.999999999999999e-05"},  // the double just below 0.0001
      {1e-05, "1e-05"},
      {-1e-05, "-1e-05"},
      {1.5e-05, "1.5e-05"},
      // The upper end: exponent 15 is plain, 16 is not.
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {-8.189781893075772e+18, "-8.189781893075772e+18"},
      {1e22, "1e+22"},
      {1e100, "1e+100"},
      {2.5e-100, "2.5e-100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    // Only this comparison of texts sees the sign of -0.0; the numeric one below takes -0.0 and
    // 0.0 as equal.
    EXPECT_EQ(format_double_shortest(c.value), c.text) << c.text;
    EXPECT_EQ(parse_number(c.text), c.value) << c.text;
  }
}

// Over doubles of every magnitude: the text reads back exactly, one digit fewer would not,
// and the notation follows the exponent.
TEST(NumberText, EveryWrittenNumberReadsBackAndIsShortest) {
  // The fixed seed gives the same patterns in each run, so a failure can be repeated.
  std::mt19937_64 bits(20240521);
  for (int i = 0; i < 200000; ++i) {
    double value;
    std::uint64_t pattern = bits();
    // Odd turns keep the raw 64 bits, where sign, exponent and fraction are all random, and few of
    // those values fall into the range of plain notation.
    if (i % 2 == 0) {
      // Half of them near the ends of plain notation: binary exponents -20 to 60.
      const std::uint64_t binary_exponent = 1023 - 20 + pattern % 81;
      // The mask keeps the sign and the 52 fraction bits and clears the 11 exponent bits for the
      // new ones. With pattern % 81 equal to 20 the stored exponent is 1023, which gives a
      // magnitude from 1 up to, but not including, 2.
      pattern = (pattern & 0x800F'FFFF'FFFF'FFFFull) | binary_exponent << 52;
    }
    std::memcpy(&value, &pattern, sizeof value);
    // A raw pattern whose exponent bits are all ones is an infinity or a NaN, which has no digits
    // to check.
    if (!std::isfinite(value)) continue;
    const std::string text = format_double_shortest(value);
    ASSERT_EQ(parse_number(text), value) << text;

    char scientific[64];
    // Seventeen significant digits keep the decimal exponent right next to a power of ten: with
    // only a few, 9.999999999999999e-05 would round up to 1e-04 and seem to belong to plain
    // notation.
    std::snprintf(scientific, sizeof scientific, "%.16e", value);
    const int exponent = std::atoi(std::strchr(scientific, 'e') + 1);
    std::string digits;
    // Only the significant digits count for the length, so the exponent, sign, point and outer
    // zeros go: "0.00012345" leaves 12345. A zero leaves nothing and skips the check below.
    for (const char c : text.substr(0, text.find('e'))) {
      if (c >= '0' && c <= '9') digits += c;
    }
    digits.erase(0, digits.find_first_not_of('0'));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // A single digit cannot be shortened, and the precision below would become negative.
    if (digits.size() > 1) {
      // The precision counts the digits after the point, with one more before it, hence the minus
      // 2: for 12345 it is 3, which writes four digits. If those read back as the same double, the
      // text was longer than needed.
      std::snprintf(scientific, sizeof scientific, "%.*e", static_cast<int>(digits.size()) - 2,
                    value);
      ASSERT_NE(std::strtod(scientific, nullptr), value) << text << " is not the shortest";
    }
    const bool exponent_form = text.find('e') != std::string::npos;
    ASSERT_EQ(exponent_form, exponent < -4 || exponent > 15) << text;
    // A point or an exponent must be there, so that the text cannot be taken for an integer.
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
  }
}

// The metrics and the meter write their shares as printf's "%.2f" always has: ties of the
// binary value, the largest numbers and the odd ones too.
TEST(NumberText, TwoDecimalsAreWhatPrintfWrites) {
  const auto printf_text = [](double value) {
    // The largest double has 309 digits before the point; with a sign, ".00" and the closing null
    // it still fits.
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text);
  };
  // 0.125 and 0.375 are held exactly in binary and are true ties. 2.675 only looks like one: the
  // double lies slightly below it, so it rounds to 2.67.
  const double table[] = {0.0,
                          -0.0,
                          0.005,
                          0.015,
                          0.125,
                          0.375,
                          2.675,
                          51.0,
                          99.995,
                          100.0,
                          1e-320,
                          -1.5,
                          1e22,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::lowest(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  // Comparing texts also works for NaN, which as a number would not equal itself.
  for (const double value : table) EXPECT_EQ(format_two_decimals(value), printf_text(value));
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    // Shares and seconds as the lines have them, and quarters, where ties lie.
    const double value = i % 2 == 0 ? std::uniform_real_distribution<double>(0, 200)(random)
                                    : static_cast<double>(random() % 400000) / 4000.0;
    // ASSERT ends the test at the first mismatch, where EXPECT could print up to 100000 of them.
    ASSERT_EQ(format_two_decimals(value), printf_text(value)) << value;
  }
}

// The capture pass, the single shot and the area display read an area alike: a text that one
// of them takes, all take.
TEST(AreaText, EveryUseReadsExactlyFourIntegers) {
  // The parentheses around AreaRect{...} are needed: the preprocessor does not group by braces and
  // would split the macro's arguments at the commas.
  EXPECT_EQ(parse_area("200,133,600,400"), (AreaRect{200, 133, 600, 400}));
  EXPECT_EQ(parse_area("10, 20,30,40"), (AreaRect{10, 20, 30, 40}));
  EXPECT_EQ(parse_area(" 1 ,2,3,4"), (AreaRect{1, 2, 3, 4}));
  EXPECT_EQ(parse_area("-5,0,5,7"), (AreaRect{-5, 0, 5, 7}));
  // A trailing comma opens a fifth, empty part, and so fails just like a missing or a surplus
  // number.
  for (const char* bad : {"0,0,100,100,5", "1,2,3", "Click 'Set' to define area", "", "1,2,3,x",
                          "1.5,2,3,4", "1,,3,4", "1,2,3,4,"}) {
    EXPECT_THROW(parse_area(bad), std::invalid_argument) << bad;
  }
  EXPECT_EQ(format_area({200, 133, 600, 400}), "200,133,600,400");
}

TEST(Timers, DelaysInSecondsBecomeMillisecondsForEveryDouble) {
  struct Case {
    double seconds;
    std::int64_t milliseconds;
  };
  // 1000 years of 365.25 days: 31557600 seconds a year, times 1000 years, times 1000 milliseconds.
  // Longer delays are held at this value, so that even infinity gives a usable count.
  constexpr std::int64_t kThousandYears = 31557600000000;
  // Fractions round to the nearest millisecond: 0.0004 s is 0.4 ms and gives 0, 0.0006 s is 0.6 ms
  // and gives 1. Negative delays and NaN mean no delay.
  const Case cases[] = {
      {1.5, 1500},
      {0.0004, 0},
      {0.0006, 1},
      {0, 0},
      {-3, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e300, kThousandYears},
      {std::numeric_limits<double>::infinity(), kThousandYears},
      {-std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(delay_from_seconds(c.seconds).count(), c.milliseconds) << c.seconds;
  }
}

TEST(AreaText, ScaleConversionsTruncateTowardZero) {
  struct Case {
    int value;
    double scale;
    int physical;
    int logical;
  };
  // Physical is value times scale, logical is value divided by scale, both cut towards zero: 301 x
  // 1.5 = 451.5 gives 451, and -3 x 1.5 = -4.5 gives -4, where rounding down would give -5.
  const Case cases[] = {
      {200, 1.0, 200, 200},   {301, 1.5, 451, 200}, {200, 1.5, 300, 133}, {133, 1.5, 199, 88},
      {999, 1.25, 1248, 799}, {601, 1.5, 901, 400}, {-3, 1.5, -4, -2},    {7, 1.75, 12, 4},
  };
  for (const Case& c : cases) {
    const ScreenLayout one_scale = ScreenLayout::with_one_scale(c.scale);
    // All four coordinates hold the same number, so one corner is enough to check: x1 on the way
    // to pixels, y2 on the way back.
    EXPECT_EQ(area_to_physical({c.value, c.value, c.value, c.value}, one_scale).x1, c.physical)
        << c.value << " x " << c.scale;
    EXPECT_EQ(physical_to_area({c.value, c.value, c.value, c.value}, one_scale).y2, c.logical)
        << c.value << " / " << c.scale;
  }
  // The worked example: the stored 200,133,600,400 is grabbed from (300, 199) to (900, 600).
  const ScreenLayout at_1_5 = ScreenLayout::with_one_scale(1.5);
  EXPECT_EQ(area_to_physical({200, 133, 600, 400}, at_1_5),
            (platform::ScreenRect{300, 199, 900, 600}));
  // 2,000,000,000 x 1.5 is 3,000,000,000, beyond a 32-bit int; the result must stop at the largest
  // int instead of overflowing.
  EXPECT_EQ(area_to_physical({2'000'000'000, 0, 0, 0}, at_1_5).x1, std::numeric_limits<int>::max());
}

// Three screens: the primary at 150 %, one right of it at 100 % and lower, one left of it at
// 125 % and higher.
ScreenLayout three_screens() {
  ScreenLayout layout;
  // Each rectangle is two corners, not a corner and a size: {-1280, -200, 0, 824} is a screen of
  // 1280x1024.
  layout.screens = {
      {{0, 0, 1920, 1080}, 1.5}, {{1920, 0, 3200, 1024}, 1.0}, {{-1280, -200, 0, 824}, 1.25}};
  return layout;
}

TEST(ScreenLayout, EachRectangleGoesThroughTheScaleOfTheScreenHoldingItsTopLeftCorner) {
  struct Case {
    const char* name;
    platform::ScreenRect drawn;
    AreaRect stored;
    platform::ScreenRect grabbed;
  };
  // Distances are scaled from the corner of the screen, which itself stays unscaled. On the left
  // screen x = -1000 lies 280 pixels from -1280; 280 / 1.25 = 224, so -1056 is stored. In the case
  // across two screens, x2 = 2100 lies on the right screen but is still divided by the primary's
  // 1.5.
  const Case cases[] = {
      {"the worked example, on the primary",
       {301, 200, 900, 601},
       {200, 133, 600, 400},
       {300, 199, 900, 600}},
      {"on the right screen, beyond the primary's 1920",
       {2000, 100, 2400, 500},
       {2000, 100, 2400, 500},
       {2000, 100, 2400, 500}},
      {"on the left screen, negative",
       {-1000, 0, -200, 400},
       {-1056, -40, -416, 280},
       {-1000, 0, -200, 400}},
      {"across two screens, at the scale of the one it starts on",
       {1800, 100, 2100, 300},
       {1200, 66, 1400, 200},
       {1800, 99, 2100, 300}},
      {"starting off every screen, at the primary's scale",
       {2000, 1050, 2100, 1070},
       {1333, 700, 1400, 713},
       {1999, 1050, 2100, 1069}},
  };
  const ScreenLayout layout = three_screens();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(physical_to_area(c.drawn, layout), c.stored);
    // The way back has only the stored numbers to find the screen by, so -1056,-40 must lead to
    // the left screen again. Cutting twice can lose a pixel: 200 becomes 133, then 199.
    EXPECT_EQ(area_to_physical(c.stored, layout), c.grabbed);
  }
  // One screen at the origin, or none known: the plain divisions and multiplications.
  ScreenLayout one;
  one.screens = {{{0, 0, 1920, 1080}, 1.25}};
  for (const ScreenLayout& single : {one, ScreenLayout::with_one_scale(1.25)}) {
    // 999 / 1.25 = 799.2 is stored as 799, and 799 x 1.25 = 998.75 is grabbed from 998.
    EXPECT_EQ(physical_to_area({999, 100, 1500, 1000}, single), (AreaRect{799, 80, 1200, 800}));
    EXPECT_EQ(area_to_physical({799, 80, 1200, 800}, single),
              (platform::ScreenRect{998, 100, 1500, 1000}));
  }
}

TEST(ScreenLayout, ARectangleMustLieWhollyOnTheScreens) {
  const ScreenLayout layout = three_screens();
  EXPECT_NO_THROW(check_on_screens({1800, 100, 2100, 300}, layout)) << "across two screens";
  // From 0 to 824 is the full height that the three screens have in common; the left one ends at
  // 824.
  EXPECT_NO_THROW(check_on_screens({-1280, 0, 3200, 824}, layout)) << "across all three";
  struct Case {
    platform::ScreenRect rect;
    const ScreenLayout layout;
    const char* message;
  };
  ScreenLayout one;
  one.screens = {{{0, 0, 1920, 1080}, 1.0}};
  // The first rectangle lies inside the box around all the screens, yet its part right of x = 1920
  // runs below the right screen's end at 1024, so testing against that box would not do. A
  // rectangle with y2 above y1 counts as empty, even when no screen is known.
  const Case cases[] = {
      {{1800, 1000, 2100, 1060},
       layout,
       "cannot grab 1800,1000,2100,1060: the rectangle reaches outside the screens "
       "(1920x1080+0+0, 1280x1024+1920+0, 1280x1024-1280-200)"},
      {{-100, -300, 100, 100},
       layout,
       "cannot grab -100,-300,100,100: the rectangle reaches outside the screens "
       "(1920x1080+0+0, 1280x1024+1920+0, 1280x1024-1280-200)"},
      {{3000, 0, 3100, 50},
       one,
       "cannot grab 3000,0,3100,50: the rectangle reaches outside the screen (1920x1080)"},
      {{10, 10, 10, 50}, layout, "cannot grab 10,10,10,50: the rectangle is empty"},
      {{10, 10, 50, 5},
       ScreenLayout::with_one_scale(1.0),
       "cannot grab 10,10,50,5: the rectangle is empty"},
  };
  for (const Case& c : cases) {
    // The message is part of what is tested, so the exception is caught by hand; returning
    // normally is a failure too.
    try {
      check_on_screens(c.rect, c.layout);
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // No screen known: the grabber checks.
  EXPECT_NO_THROW(check_on_screens({5000, 0, 5100, 50}, ScreenLayout::with_one_scale(1.0)));
}

// For a grabber that reads one screen at a time: both areas on one screen, or said where each
// lies; an area across screens is the grabber's to refuse.
TEST(ScreenLayout, BothAreasOnOneScreenForAGrabberOfOneScreen) {
  ScreenLayout layout = three_screens();
  EXPECT_NO_THROW(check_on_one_screen({10, 10, 50, 50}, {100, 100, 300, 200}, layout));
  EXPECT_NO_THROW(check_on_one_screen({1800, 100, 2100, 300}, {10, 10, 50, 50}, layout))
      << "across two screens";
  EXPECT_NO_THROW(check_on_one_screen({10, 10, 50, 50}, {2000, 10, 2050, 50},
                                      ScreenLayout::with_one_scale(1.0)));
  const auto message = [&](const ScreenLayout& named) {
    try {
      check_on_one_screen({10, 10, 50, 50}, {2000, 10, 2050, 50}, named);
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(message(layout),
            "the monitor area lies on 1920x1080+0+0 and the screenshot area on 1280x1024+1920+0, "
            "and this desktop shares one screen at a time: set both areas on one screen");
  layout.screen_names = {"DP-1", "HDMI-A-1", "DP-2"};
  EXPECT_EQ(message(layout),
            "the monitor area lies on DP-1 and the screenshot area on HDMI-A-1, and this desktop "
            "shares one screen at a time: set both areas on one screen");
}

TEST(ScreenLayout, GrabCoordinatesStartWhereThePrimaryScreenLies) {
  ScreenLayout layout = three_screens();
  // This origin moves the corner of the left screen to 0,0: -1280 + 1280 = 0 and -200 + 200 = 0,
  // while 10,20 becomes 1290,220.
  layout.grab_origin_x = 1280;
  layout.grab_origin_y = 200;
  EXPECT_EQ(to_grab_coordinates({-1280, -200, 10, 20}, layout),
            (platform::ScreenRect{0, 0, 1290, 220}));
  EXPECT_EQ(to_grab_coordinates({2147483000, 0, 2147483647, 1}, layout).x2, 2147483647)
      << "clamped, not overflowing";
}

TEST(GeometryText, ReadsAndWritesTheToolkitForm) {
  EXPECT_EQ(format_geometry({1024, 768, 448, 156}), "1024x768+448+156");
  // The plus is a separator and the offset keeps its own sign, hence "+-8".
  EXPECT_EQ(format_geometry({1100, 800, -8, -8}), "1100x800+-8+-8");
  const auto full = parse_geometry("1100x800+-8+-8");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 1100);
  EXPECT_EQ(full->height, 800);
  EXPECT_EQ(full->x, -8);
  EXPECT_EQ(full->y, -8);
  // Size and place may each be missing, and the fields of a missing half stay empty rather than
  // zero, so a caller can tell "not given" from 0.
  const auto size_only = parse_geometry("800x600");
  ASSERT_TRUE(size_only);
  EXPECT_EQ(size_only->width, 800);
  EXPECT_FALSE(size_only->x);
  const auto place_only = parse_geometry("+10+20");
  ASSERT_TRUE(place_only);
  EXPECT_FALSE(place_only->width);
  EXPECT_EQ(place_only->y, 20);
  // Half a place, a surplus number, a blank inside and a negative size are all refused.
  for (const char* bad :
       {"", "abc", "10x", "x10", "10x10+5", "10x10+5+6+7", "10x10 +5+6", "-1x10"}) {
    EXPECT_FALSE(parse_geometry(bad)) << bad;
  }
}

TEST(FormState, SensitivityReadsTheTruncatedWholeNumber) {
  FormState form;
  EXPECT_EQ(form.sensitivity(), 50);
  form.sensitivity_var.set(37.9);
  // Cut, not rounded: 37.9 would round to 38.
  EXPECT_EQ(form.sensitivity(), 37);
  form.sensitivity_var.set(100.0);
  EXPECT_EQ(form.sensitivity(), 100);
}

// Where the data folder goes, one case a row: what stands in the program's folder, which
// per-user folder the environment gives, and what the program must choose and print. All
// paths are relative to the case's own scratch folder, which holds "app" (the program's
// folder) and "cwd" (the working directory).
struct DataDirectoryCase {
  const char* name;
  enum class InTheWay { nothing, folder_at_probe, file_at_data } in_the_way;
  const char* per_user;  // "" = no per-user folder is known (no HOME)
  DataLayout layout;
  const char* chosen;
  const char* first_words;  // what the output starts with; "" = only the "Using" line
  bool says_using;          // whether "Using data directory: <chosen>" is printed
  const char* left_alone;   // a folder the choice must not create; "" = none
};

class DataDirectory : public ::testing::TestWithParam<DataDirectoryCase> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qmrk-data-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             GetParam().name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "app");
    old_cwd_ = fs::current_path();
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  fs::path root_, old_cwd_;
};

TEST_P(DataDirectory, IsChosenAndPrintedAndTheProbeIsGone) {
  const DataDirectoryCase& row = GetParam();
  using InTheWay = DataDirectoryCase::InTheWay;
  // As root permission bits do not stop writes: a folder standing where the probe file must
  // be written makes the probe fail the same way a read-only folder does.
  if (row.in_the_way == InTheWay::folder_at_probe) {
    fs::create_directories(root_ / "app" / "data" / ".test");
  }
  if (row.in_the_way == InTheWay::file_at_data) {
    std::ofstream(root_ / "app" / "data") << "a file where the folder should be";
  }
  const fs::path per_user = *row.per_user ? root_ / row.per_user : fs::path();

  ::qmrk::testing::LogCapture logged;
  const fs::path chosen = get_user_data_dir(root_ / "app", per_user, row.layout);
  const std::string out = logged.text();

  EXPECT_EQ(chosen, root_ / row.chosen);
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_FALSE(fs::exists(chosen / ".test"));
  const std::string using_line = "Using data directory: " + chosen.string() + "\n";
  if (*row.first_words) {
    EXPECT_EQ(out.rfind(row.first_words, 0), 0u) << out;
    EXPECT_EQ(out.find(row.says_using ? using_line : "Using data directory: ") != std::string::npos,
              row.says_using)
        << out;
  } else {
    EXPECT_EQ(out, using_line);
  }
  if (*row.left_alone) {
    EXPECT_FALSE(fs::exists(root_ / row.left_alone)) << row.left_alone;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirectory,
    ::testing::Values(
        DataDirectoryCase{"WritableApplicationDirectoryIsUsed",
                          DataDirectoryCase::InTheWay::nothing, "user",
                          DataLayout::beside_executable, "app/data", "", true, ""},
        DataDirectoryCase{"UnwritableDataFallsBackToThePerUserDirectory",
                          DataDirectoryCase::InTheWay::folder_at_probe, "user/Brindlewick/QMRK",
                          DataLayout::beside_executable, "user/Brindlewick/QMRK",
                          "Warning: Cannot write to data directory: ", true, ""},
        DataDirectoryCase{"UncreatableDataFallsBackToTheWorkingDirectory",
                          DataDirectoryCase::InTheWay::file_at_data, "user",
                          DataLayout::beside_executable, "cwd/data",
                          "Error getting data directory: ", false, "user"},
        // Even where the program's folder could be written (as root into /usr/bin), an
        // installed build keeps its data in the per-user directory.
        DataDirectoryCase{"InstalledBuildNeverWritesBesideTheExecutable",
                          DataDirectoryCase::InTheWay::nothing, "home/.config",
                          DataLayout::per_user, "home/.config", "", true, "app/data"},
        DataDirectoryCase{
            "InstalledBuildWithoutAPerUserDirectoryFallsBackToTheWorkingDirectory",
            DataDirectoryCase::InTheWay::nothing, "", DataLayout::per_user, "cwd/data",
            "Error getting data directory: no per-user directory is known", false, "app/data"}),
    [](const ::testing::TestParamInfo<DataDirectoryCase>& row) { return row.param.name; });

// Starts that probe the same folder at the same moment (one at login while a script asks
// `qmrk --status`) each find it writable, and no probe file stays.
TEST(DataDirectoryProbe, ProbesOfOneFolderAtTheSameMomentAllFindItWritable) {
  const fs::path folder = fs::temp_directory_path() / "qmrk-probes-at-once";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::atomic<int> refused{0};
  std::string last_reason;
  std::mutex reason_guard;
  std::vector<std::thread> starts;
  for (int start = 0; start < 8; ++start) {
    starts.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        try {
          probe_writable(folder);
        } catch (const std::exception& error) {
          ++refused;
          const std::lock_guard<std::mutex> hold(reason_guard);
          last_reason = error.what();
        }
      }
    });
  }
  for (std::thread& start : starts) start.join();
  EXPECT_EQ(refused, 0) << last_reason;
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
}
