#include "capture/change_detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include "support/log_capture.h"

namespace qmrk::capture {
namespace {

using platform::RgbImage;

RgbImage uniform(int width, int height, std::uint8_t value) {
  return RgbImage{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, value)};
}

RgbImage noise(int width, int height, std::uint32_t seed, int low = 0, int high = 255) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(low, high);
  RgbImage image = uniform(width, height, 0);
  for (auto& byte : image.rgb) byte = static_cast<std::uint8_t>(value(random));
  return image;
}

void set_grey(RgbImage& image, int x, int y, int value) {
  std::uint8_t* pixel = image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
  pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(value);
}

void add_to_every_channel(RgbImage& image, int delta) {
  for (auto& byte : image.rgb) byte = static_cast<std::uint8_t>(byte + delta);
}

RgbImage uniform_rgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbImage image = uniform(width, height, 0);
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = r;
    image.rgb[i + 1] = g;
    image.rgb[i + 2] = b;
  }
  return image;
}

// A detector that compares `current` with `reference`, both seen for the first time.
ChangeCounts compare_afresh(const RgbImage& reference, const RgbImage& current,
                            const std::vector<platform::ScreenRect>& ignored = {},
                            int tolerance = kDefaultPixelTolerance) {
  ChangeDetector detector;
  detector.set_ignored(ignored);
  detector.set_current(reference);
  detector.adopt_current();
  detector.set_current(current);
  return detector.compare(tolerance);
}

TEST(ChangeDetectorTest, IdenticalPicturesHaveNoChange) {
  const RgbImage picture = noise(64, 48, 1);
  const ChangeCounts counts = compare_afresh(picture, picture);
  EXPECT_EQ(counts, (ChangeCounts{0, 64 * 48}));
  EXPECT_EQ(counts.percent_changed(), 0.0);
}

TEST(ChangeDetectorTest, ChangesOfTenGreyLevelsNeverCountElevenDo) {
  // Adding d to every channel adds exactly d to the grey value, and the blur keeps a shift of
  // the whole picture a shift by d: every pixel then differs by d after blurring.
  const RgbImage picture = noise(80, 60, 2, 20, 230);
  for (const int delta : {10, -10}) {
    RgbImage shifted = picture;
    add_to_every_channel(shifted, delta);
    EXPECT_EQ(compare_afresh(picture, shifted).changed_pixels, 0) << "delta " << delta;
  }
  for (const int delta : {11, -11}) {
    RgbImage shifted = picture;
    add_to_every_channel(shifted, delta);
    EXPECT_EQ(compare_afresh(picture, shifted).changed_pixels, 80 * 60) << "delta " << delta;
  }
}

TEST(ChangeDetectorTest, DarkerAndLighterCountAlike) {
  const RgbImage grey = uniform(100, 100, 128);
  RgbImage lighter = grey;
  RgbImage darker = grey;
  for (int y = 30; y < 60; ++y) {
    for (int x = 20; x < 45; ++x) {
      set_grey(lighter, x, y, 148);
      set_grey(darker, x, y, 108);
    }
  }
  const ChangeCounts up = compare_afresh(grey, lighter);
  const ChangeCounts down = compare_afresh(grey, darker);
  EXPECT_GT(up.changed_pixels, 0);
  EXPECT_EQ(up, down);
}

TEST(ChangeDetectorTest, TheGreyValueIsRoundedNotTruncated) {
  // Pure green: 255 x 0.587 = 149.685, which rounds to 150 ((G*38470 + 0x8000) >> 16).
  RgbImage green = uniform(16, 16, 0);
  for (std::size_t i = 1; i < green.rgb.size(); i += 3) green.rgb[i] = 255;
  // Against grey 139 that is a difference of 11, which counts; against 140 it is 10.
  EXPECT_EQ(compare_afresh(uniform(16, 16, 139), green).changed_pixels, 16 * 16);
  EXPECT_EQ(compare_afresh(uniform(16, 16, 140), green).changed_pixels, 0);
}

TEST(ChangeDetectorTest, ThresholdIsExceededStrictly) {
  struct Case {
    std::int64_t changed;
    std::int64_t total;
    int sensitivity;
    bool significant;
  };
  const Case cases[] = {
      {5100, 10000, 50, false},  // 51.00 % against 51 %
      {5101, 10000, 50, true},   // 51.01 %
      {1, 100, 100, false},      // 1 % against 1 %
      {2, 100, 100, true},
      {0, 100, 100, false},
      {100, 100, 1, false},  // nothing exceeds 100 %
      // 29 / 100 x 100 is 29.000000000000004 in floating point; exactly at the threshold
      // it must still not count.
      {29, 100, 72, false},
      {30, 100, 72, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_significant({c.changed, c.total}, c.sensitivity), c.significant)
        << c.changed << "/" << c.total << " at " << c.sensitivity;
  }
  EXPECT_EQ(threshold_percent(50), 51.0);
  EXPECT_EQ(threshold_percent(100), 1.0);
  EXPECT_EQ(threshold_percent(1), 100.0);
}

TEST(ChangeDetectorTest, FiftyOnePercentIsNotEnoughAtSensitivityFiftyOnePointZeroOneIs) {
  // Rows 0..48 turned from black to white: the blur carries the change two rows further at
  // more than 10 grey levels (255 x (w2 + w3) = 15) and no further (255 x w3 = 1), so 51 of
  // the 100 rows count: 5100 of 10000 pixels.
  const RgbImage black = uniform(100, 100, 0);
  RgbImage rows_changed = black;
  for (int y = 0; y < 49; ++y) {
    for (int x = 0; x < 100; ++x) set_grey(rows_changed, x, y, 255);
  }
  const ChangeCounts at_threshold = compare_afresh(black, rows_changed);
  EXPECT_EQ(at_threshold, (ChangeCounts{5100, 10000}));
  EXPECT_FALSE(is_significant(at_threshold, 50));

  // One more pixel, lifted by 80: blurred it keeps 80 x 0.16 = 13 levels at its centre and
  // passes less than 8 to its neighbours.
  set_grey(rows_changed, 50, 80, 80);
  const ChangeCounts above = compare_afresh(black, rows_changed);
  EXPECT_EQ(above, (ChangeCounts{5101, 10000}));
  EXPECT_TRUE(is_significant(above, 50));
}

TEST(ChangeDetectorTest, APictureOfAnotherSizeIsComparedAtTheReferenceSize) {
  ChangeDetector detector;
  detector.set_current(uniform(100, 80, 90));
  detector.adopt_current();
  detector.set_current(uniform(200, 160, 90));
  ::qmrk::testing::LogCapture logged;
  const ChangeCounts counts = detector.compare();
  EXPECT_EQ(logged.text(), "Size mismatch - Current: (200, 160), Previous: (100, 80)\n");
  EXPECT_EQ(counts, (ChangeCounts{0, 8000}));

  // Kept as the reference, the picture keeps the old size.
  detector.adopt_current();
  EXPECT_EQ(detector.reference().width, 100);
  EXPECT_EQ(detector.reference().height, 80);
  detector.set_current(uniform(200, 160, 200));
  EXPECT_EQ(detector.compare(), (ChangeCounts{8000, 8000}));
}

TEST(ChangeDetectorTest, MisuseAndEmptyPicturesFailClearly) {
  ChangeDetector detector;
  EXPECT_THROW(detector.compare(), std::logic_error);
  EXPECT_THROW(detector.adopt_current(), std::logic_error);
  EXPECT_FALSE(detector.has_reference());
  detector.set_current(RgbImage{});
  EXPECT_THROW(detector.adopt_current(), std::runtime_error);
  detector.set_current(uniform(4, 4, 0));
  detector.adopt_current();
  detector.set_current(RgbImage{});
  EXPECT_THROW(detector.compare(), std::runtime_error);
}

// The detector redoes only the rows that changed and reuses earlier results; whatever the
// sequence of pictures, every comparison must equal one made afresh.
TEST(ChangeDetectorTest, ReusedWorkGivesTheResultsOfAFreshComparison) {
  std::mt19937 random(7);
  const int width = 96;
  const int height = 120;
  RgbImage picture = noise(width, height, 3);
  ChangeDetector detector;
  detector.set_current(picture);
  detector.adopt_current();
  RgbImage reference = picture;

  const auto patch = [&](int count, int max_size) {
    for (int i = 0; i < count; ++i) {
      const int w = 1 + static_cast<int>(random() % max_size);
      const int h = 1 + static_cast<int>(random() % max_size);
      const int x0 = static_cast<int>(random() % (width - w + 1));
      // Now and then at the very top or bottom, where the blur meets the border.
      const int choice = static_cast<int>(random() % 4);
      const int y0 = choice == 0   ? 0
                     : choice == 1 ? height - h
                                   : static_cast<int>(random() % (height - h + 1));
      const int value = static_cast<int>(random() % 256);
      for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) set_grey(picture, x, y, value);
      }
    }
  };

  // Ignored rectangles, now and then partly outside the picture.
  std::vector<platform::ScreenRect> ignored;
  const auto ignore_some = [&] {
    ignored.clear();
    const int count = static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) {
      const int x = static_cast<int>(random() % (width + 20)) - 10;
      const int y = static_cast<int>(random() % (height + 20)) - 10;
      ignored.push_back(
          {x, y, x + 1 + static_cast<int>(random() % 40), y + 1 + static_cast<int>(random() % 40)});
    }
    detector.set_ignored(ignored);
  };

  for (int step = 0; step < 400; ++step) {
    const int kind = static_cast<int>(random() % 12);
    if (kind < 5) {
      patch(1 + static_cast<int>(random() % 3), 12);  // a caret or a few letters
    } else if (kind == 5) {
      patch(60, 3);  // scattered changes: more bands than are worth blurring one by one
    } else if (kind == 6) {
      picture = noise(width, height, random());  // a different screen
    } else if (kind == 7) {
      ignore_some();
    }  // otherwise: the very same picture again
    if (random() % 2 == 0) {
      detector.set_current(picture);
    } else {
      // As a grab of parts of the screen tells it: the columns it wrote, which hold every
      // changed pixel, now and then with more around them.
      detector.grab_current([&](RgbImage& image, std::vector<std::uint8_t>& changed_rows,
                                ColumnSpan& changed_columns) {
        if (image.width == width && image.height == height) {
          ColumnSpan changed{width, 0};
          for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
              const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
              if (!std::equal(picture.rgb.begin() + at, picture.rgb.begin() + at + 3,
                              image.rgb.begin() + at)) {
                changed = {std::min(changed.first, x), std::max(changed.last, x + 1)};
              }
            }
          }
          const int wider = static_cast<int>(random() % 3) * 5;
          changed_columns = {std::max(0, changed.first - wider),
                             std::min(width, changed.last + wider)};
        }
        platform::copy_changed_rows(picture, image, changed_rows);
      });
    }
    const ChangeCounts counts = detector.compare();
    ASSERT_EQ(counts, compare_afresh(reference, picture, ignored)) << "step " << step;
    if (random() % 8 == 0) {
      detector.adopt_current();
      reference = picture;
      ASSERT_EQ(detector.compare().changed_pixels, 0);
    }
  }
}

// A grey square of the given grey, [x1, x2) x [y1, y2).
void paint(RgbImage& image, const platform::ScreenRect& rect, int value) {
  for (int y = rect.y1; y < rect.y2; ++y) {
    for (int x = rect.x1; x < rect.x2; ++x) set_grey(image, x, y, value);
  }
}

TEST(ChangeDetectorTest, IgnoredRectanglesCountNeitherAsChangedNorInTheTotal) {
  const RgbImage grey = uniform(100, 100, 128);
  // Two overlapping rectangles: 25 x 30 and 20 x 20, sharing 5 x 10.
  const std::vector<platform::ScreenRect> ignored{{20, 30, 45, 60}, {40, 50, 60, 70}};
  const std::int64_t counted = 100 * 100 - (750 + 400 - 50);

  // A clock redrawn inside them, in the strongest contrast: nothing counts, not even the
  // pixels around them that its blur would reach.
  RgbImage clock = grey;
  paint(clock, {20, 30, 45, 60}, 255);
  paint(clock, {40, 50, 60, 70}, 0);
  EXPECT_EQ(compare_afresh(grey, clock, ignored), (ChangeCounts{0, counted}));
  EXPECT_GT(compare_afresh(grey, clock).changed_pixels, 1100) << "counted without them";

  // A change beside them counts as it would without them, out of the smaller total.
  RgbImage beside = clock;
  paint(beside, {75, 5, 95, 25}, 200);
  RgbImage beside_alone = grey;
  paint(beside_alone, {75, 5, 95, 25}, 200);
  const ChangeCounts with_clock = compare_afresh(grey, beside, ignored);
  EXPECT_EQ(with_clock.changed_pixels, compare_afresh(grey, beside_alone).changed_pixels);
  EXPECT_EQ(with_clock.total_pixels, counted);
  EXPECT_GT(with_clock.changed_pixels, 0);

  // Parts outside the picture are of no account; all of it ignored leaves nothing to count.
  const ChangeCounts everything = compare_afresh(grey, noise(100, 100, 9), {{-5, -5, 200, 200}});
  EXPECT_EQ(everything, (ChangeCounts{0, 0}));
  EXPECT_EQ(everything.percent_changed(), 0.0);
  EXPECT_FALSE(is_significant(everything, 100));
}

TEST(ChangeDetectorTest, NewIgnoredRectanglesApplyToTheKeptReferenceToo) {
  const RgbImage grey = uniform(60, 40, 100);
  RgbImage clock = grey;
  paint(clock, {10, 10, 30, 20}, 250);
  ChangeDetector detector;
  detector.set_current(grey);
  detector.adopt_current();
  detector.set_current(clock);
  EXPECT_GT(detector.compare().changed_pixels, 200);
  detector.set_ignored({{10, 10, 30, 20}});
  EXPECT_EQ(detector.compare(), (ChangeCounts{0, 60 * 40 - 200}));
  detector.set_ignored({});
  EXPECT_EQ(detector.compare(), compare_afresh(grey, clock));
}

TEST(ChangeDetectorTest, IgnoredRectanglesFollowAPictureOfAnotherSize) {
  ChangeDetector detector;
  detector.set_current(uniform(100, 80, 90));
  detector.adopt_current();
  // Given in the current picture's pixels: its top-left quarter, a quarter of the reference.
  detector.set_ignored({{0, 0, 100, 80}});
  RgbImage current = uniform(200, 160, 90);
  paint(current, {0, 0, 100, 80}, 250);
  detector.set_current(current);
  EXPECT_EQ(detector.compare(), (ChangeCounts{0, 8000 - 2000}));
}

TEST(ChangeDetectorTest, AGrabThatFailedHalfWayIsNotTrustedAfterwards) {
  const RgbImage before = noise(40, 30, 4);
  const RgbImage after = noise(40, 30, 5);
  ChangeDetector detector;
  detector.set_current(before);
  detector.adopt_current();
  // The failed grab had written the new top half already, so the next grab finds only the
  // bottom half changed from what the image holds.
  EXPECT_THROW(detector.grab_current([&](RgbImage& image, std::vector<std::uint8_t>&, ColumnSpan&) {
    std::copy(after.rgb.begin(), after.rgb.begin() + after.rgb.size() / 2, image.rgb.begin());
    throw std::runtime_error("the grab failed");
  }),
               std::runtime_error);
  detector.set_current(after);
  EXPECT_EQ(detector.compare(), compare_afresh(before, after));
}

TEST(ChangeDetectorTest, APixelChangesWhenItDiffersByMoreThanTheTolerance) {
  const RgbImage picture = noise(40, 30, 8, 30, 220);
  for (const int tolerance : {0, 1, 4, 10, 25}) {
    for (const int delta : {tolerance, tolerance + 1, -tolerance, -(tolerance + 1)}) {
      if (delta == 0) continue;
      RgbImage shifted = picture;
      add_to_every_channel(shifted, delta);
      const bool counts = std::abs(delta) > tolerance;
      EXPECT_EQ(compare_afresh(picture, shifted, {}, tolerance).changed_pixels,
                counts ? 40 * 30 : 0)
          << "delta " << delta << " at tolerance " << tolerance;
    }
  }
  // At tolerance 0 any change counts; at the largest none can.
  RgbImage one_level = picture;
  add_to_every_channel(one_level, 1);
  EXPECT_EQ(compare_afresh(picture, one_level, {}, 0).changed_pixels, 40 * 30);
  EXPECT_EQ(
      compare_afresh(uniform(8, 8, 0), uniform(8, 8, 255), {}, kMaxPixelTolerance).changed_pixels,
      0);
}

TEST(ChangeDetectorTest, AWholeAreaColourChangeThatTheDefaultToleranceMissesCountsBelowIt) {
  // #334455 and #aa2222 have grey values 65 and 75: ten levels apart, which the default
  // tolerance takes for no change at all.
  const RgbImage before = uniform_rgb(50, 40, 0x33, 0x44, 0x55);
  const RgbImage after = uniform_rgb(50, 40, 0xaa, 0x22, 0x22);
  EXPECT_EQ(compare_afresh(before, after).changed_pixels, 0);
  EXPECT_EQ(compare_afresh(before, after, {}, 9).changed_pixels, 50 * 40);
}

// A red light turning a green of the same brightness: the grey values agree within one level.
TEST(ChangeDetectorTest, WithColourOnTheLargestChannelDifferenceDecides) {
  const RgbImage red = uniform_rgb(40, 30, 255, 0, 0);
  const RgbImage green = uniform_rgb(40, 30, 0, 130, 0);
  EXPECT_EQ(compare_afresh(red, green).changed_pixels, 0);
  const auto colour_afresh = [](const RgbImage& reference, const RgbImage& current) {
    ChangeDetector detector;
    detector.set_compare_colour(true);
    detector.set_current(reference);
    detector.adopt_current();
    detector.set_current(current);
    return detector.compare();
  };
  EXPECT_EQ(colour_afresh(red, green), (ChangeCounts{40 * 30, 40 * 30}));
  // The tolerance holds for each channel: ten levels in one of them, or in all, are no change;
  // eleven in one are.
  const RgbImage grey = uniform_rgb(40, 30, 100, 100, 100);
  EXPECT_EQ(colour_afresh(grey, uniform_rgb(40, 30, 110, 90, 110)).changed_pixels, 0);
  EXPECT_EQ(colour_afresh(grey, uniform_rgb(40, 30, 100, 100, 111)).changed_pixels, 40 * 30);
}

TEST(ChangeDetectorTest, SwitchingColourOnAndOffRedoesTheKeptWork) {
  std::mt19937 random(21);
  const RgbImage reference = noise(64, 50, 12, 40, 200);
  RgbImage picture = reference;
  ChangeDetector detector;
  detector.set_current(reference);
  detector.adopt_current();
  for (int step = 0; step < 60; ++step) {
    if (random() % 2 == 0) {
      // One channel of a row: a change that only the colour comparison may see.
      const int y = static_cast<int>(random() % 50);
      const int channel = static_cast<int>(random() % 3);
      const auto value = static_cast<std::uint8_t>(random() % 256);
      for (int x = 0; x < 64; ++x) {
        picture.rgb[(static_cast<std::size_t>(y) * 64 + x) * 3 + channel] = value;
      }
      detector.set_current(picture);
    }
    const bool colour = random() % 3 != 0;
    detector.set_compare_colour(colour);
    ChangeDetector fresh;
    fresh.set_compare_colour(colour);
    fresh.set_current(reference);
    fresh.adopt_current();
    fresh.set_current(picture);
    ASSERT_EQ(detector.compare(), fresh.compare()) << "step " << step << ", colour " << colour;
  }
}

TEST(ChangeDetectorTest, AnotherToleranceOnTheSamePicturesIsCountedAfresh) {
  std::mt19937 random(11);
  const RgbImage reference = noise(64, 50, 9, 40, 200);
  RgbImage picture = reference;
  ChangeDetector detector;
  detector.set_current(reference);
  detector.adopt_current();
  for (int step = 0; step < 60; ++step) {
    if (random() % 3 == 0) {
      const int y = static_cast<int>(random() % 50);
      const int value = static_cast<int>(random() % 256);
      for (int x = 0; x < 64; ++x) set_grey(picture, x, y, value);
      detector.set_current(picture);
    }
    const int tolerance = static_cast<int>(random() % 30);
    ASSERT_EQ(detector.compare(tolerance), compare_afresh(reference, picture, {}, tolerance))
        << "step " << step << ", tolerance " << tolerance;
  }
  EXPECT_THROW(detector.compare(-1), std::invalid_argument);
  EXPECT_THROW(detector.compare(kMaxPixelTolerance + 1), std::invalid_argument);
}

TEST(ChangeDetectorTest, AnOwnThresholdDecidesAsTheSensitivityDoesAtWholePercents) {
  // Every sensitivity, at and around its threshold, on pictures of many sizes.
  for (const std::int64_t total :
       {std::int64_t{100}, std::int64_t{10000}, std::int64_t{2073600}, std::int64_t{7680} * 4320}) {
    for (int sensitivity = 1; sensitivity <= 100; ++sensitivity) {
      const std::int64_t at = (101 - sensitivity) * total / 100;
      for (const std::int64_t changed : {at - 1, at, at + 1}) {
        if (changed < 0 || changed > total) continue;
        const ChangeCounts counts{changed, total};
        ASSERT_EQ(exceeds_threshold(counts, threshold_percent(sensitivity)),
                  is_significant(counts, sensitivity))
            << changed << "/" << total << " at " << sensitivity;
      }
    }
  }
  // Below one percent: the glyphs of a new line in a full-HD terminal, 0.28 % of its pixels.
  const ChangeCounts new_line{5806, 1920 * 1080};
  EXPECT_FALSE(is_significant(new_line, 100));
  EXPECT_TRUE(exceeds_threshold(new_line, 0.25));
  EXPECT_FALSE(exceeds_threshold(new_line, 1.0));
  EXPECT_FALSE(exceeds_threshold({0, 100}, 0.0));
  EXPECT_TRUE(exceeds_threshold({1, 100}, 0.0));
}

TEST(ChangeDetectorTest, TheReferenceIsTheLastAdoptedPicture) {
  ChangeDetector detector;
  const RgbImage first = noise(10, 10, 6);
  detector.set_current(first);
  detector.adopt_current();
  detector.set_current(noise(10, 10, 7));
  (void)detector.compare();
  EXPECT_EQ(detector.reference().rgb, first.rgb);
  EXPECT_TRUE(detector.has_reference());
}

// The covered pixels counted one by one on a bitmap of the rectangles.
// Only what lies in a width x height picture.
std::int64_t covered_by_counting(const std::vector<platform::ScreenRect>& rects, int width,
                                 int height) {
  std::vector<std::uint8_t> covered(static_cast<std::size_t>(width) * height, 0);
  for (const platform::ScreenRect& rect : rects) {
    for (int y = std::max(rect.y1, 0); y < std::min(rect.y2, height); ++y) {
      for (int x = std::max(rect.x1, 0); x < std::min(rect.x2, width); ++x) {
        covered[static_cast<std::size_t>(y) * width + x] = 1;
      }
    }
  }
  return std::count(covered.begin(), covered.end(), 1);
}

TEST(ChangeDetectorTest, CoveredPixelsCountEachPixelOnceHoweverTheRectanglesOverlap) {
  using Rects = std::vector<platform::ScreenRect>;
  // Nested, touching, identical, crossing, empty and inverted ones.
  const std::vector<Rects> cases{
      {},
      {{0, 0, 10, 10}},
      {{0, 0, 10, 10}, {2, 2, 5, 5}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}},
      {{3, 3, 9, 9}, {3, 3, 9, 9}},
      {{0, 4, 30, 6}, {14, 0, 16, 30}},
      {{5, 5, 5, 20}, {8, 9, 2, 1}},
  };
  for (const Rects& rects : cases) {
    EXPECT_EQ(covered_pixels(rects), covered_by_counting(rects, 128, 128))
        << rects.size() << " rects";
  }
  // Many at random, as a user may draw a thousand over a page.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> at(0, 60);
  for (int round = 0; round < 20; ++round) {
    Rects rects;
    for (int i = 0; i < 5 + round * 10; ++i) {
      const int x = at(random);
      const int y = at(random);
      rects.push_back({x, y, x + at(random) / 4, y + at(random) / 3});
    }
    ASSERT_EQ(covered_pixels(rects), covered_by_counting(rects, 128, 128)) << "round " << round;
  }
}

TEST(ChangeDetectorTest, ManyIgnoredRectanglesLeaveOutWhatTheyCover) {
  // A grid of small rectangles, overlapping their neighbours; the total shrinks by what they
  // cover together, and a change under them never counts.
  std::vector<platform::ScreenRect> ignored;
  for (int y = 0; y < 200; y += 6) {
    for (int x = 0; x < 300; x += 10) ignored.push_back({x, y, x + 12, y + 4});
  }
  ASSERT_GT(ignored.size(), 900U);
  const RgbImage grey = uniform(300, 200, 128);
  RgbImage drawn = grey;
  for (const platform::ScreenRect& rect : ignored)
    paint(drawn, {rect.x1, rect.y1, std::min(rect.x2, 300), std::min(rect.y2, 200)}, 250);
  const ChangeCounts counts = compare_afresh(grey, drawn, ignored);
  EXPECT_EQ(counts.total_pixels, 300 * 200 - covered_by_counting(ignored, 300, 200));
  EXPECT_EQ(counts.changed_pixels, 0);
  EXPECT_GT(compare_afresh(grey, drawn).changed_pixels, 10000) << "counted without them";
}

}  // namespace
}  // namespace qmrk::capture
