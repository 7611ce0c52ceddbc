// The PNG encoder in its three steps, each alone (the bands a picture is cut into, a band
// filtered and deflated, the file around the bands), then whole: the joined stream, its
// checksum, the pool of threads, and pictures that decode to their pixels with every number
// of threads.
#include "capture/png_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sched.h>

#include <QByteArray>
#include <QImage>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/deflate_join.h"
#include "capture/png_band_compressor.h"
#include "capture/png_bands.h"
#include "capture/png_container.h"
#include "capture/work_pool.h"
#include "platform/processors.h"

namespace qmrk::capture {
namespace {

using platform::RgbImage;
using Bytes = std::vector<std::uint8_t>;

// Random bytes that deflate cannot shrink, the same for the same seed. A failing case can
// therefore be repeated.
Bytes noise_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Words from a small vocabulary: what deflate codes with a table of its own.
Bytes text_bytes(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"pixel ", "screen ", "capture ", "area ", "the ", "of "};
  std::mt19937 random(seed);
  Bytes bytes;
  // Adds whole words until the size is reached or passed; the resize below cuts the last one. For
  // size 8, "pixel " and "screen " make 13 bytes, of which 8 stay.
  while (bytes.size() < size) {
    const std::string word = kWords[random() % 6];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  bytes.resize(size);
  return bytes;
}

// Makes one complete raw deflate stream, without a zlib header or checksum, its last block marked
// final. The buffer starts at libdeflate's upper bound, so the compressor cannot run out of room,
// and is then cut to the size it returns.
Bytes deflate(const Bytes& data, int level) {
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
  Bytes out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
  out.resize(libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(),
                                         out.size()));
  return out;
}

// The whole of a raw deflate stream inflated, or nothing when it is not exactly one stream.
std::optional<Bytes> inflate(const Bytes& stream, std::size_t expected_size) {
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
      decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  Bytes out(expected_size);
  std::size_t in_used = 0;
  std::size_t out_used = 0;
  // The _ex call reports how much it read and wrote. Success alone would also cover a stream that
  // ends early with bytes left behind it, or one that yields less than expected.
  if (libdeflate_deflate_decompress_ex(decompressor.get(), stream.data(), stream.size(), out.data(),
                                       out.size(), &in_used, &out_used) != LIBDEFLATE_SUCCESS ||
      in_used != stream.size() || out_used != expected_size) {
    return std::nullopt;
  }
  return out;
}

TEST(DeflateJoinTest, PiecesDeflatedApartJoinIntoOneStream) {
  struct Case {
    const char* what;
    Bytes data;
    int level;
  };
  std::vector<Case> cases = {
      {"noise: stored blocks", noise_bytes(300000, 1), 6},
      {"noise, uncompressed level", noise_bytes(100000, 2), 0},
      {"text: dynamic tables", text_bytes(400000, 3), 6},
      {"text at the fastest and the slowest levels", text_bytes(200000, 4), 1},
      {"text at the slowest level", text_bytes(200000, 5), 12},
      {"one run of zeros", Bytes(500000, 0), 6},
  };
  Bytes mixed = text_bytes(100000, 6);
  const Bytes tail = noise_bytes(50000, 7);
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  cases.push_back({"text then noise", mixed, 6});
  std::set<std::size_t> end_bits_seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces of uneven sizes, down to a few bytes (fixed tables), so that the streams end at
    // every bit of a byte.
    std::mt19937 random(42);
    Bytes joined;
    // About one piece in three has 1 to 40 bytes, the others 1000 to 90999; the last is cut to
    // what is left of the data.
    for (std::size_t at = 0; at < c.data.size();) {
      const std::size_t size = std::min<std::size_t>(
          c.data.size() - at, random() % 3 == 0 ? 1 + random() % 40 : 1000 + random() % 90000);
      Bytes piece(c.data.begin() + static_cast<std::ptrdiff_t>(at),
                  c.data.begin() + static_cast<std::ptrdiff_t>(at + size));
      Bytes stream = deflate(piece, c.level);
      at += size;
      // The last piece keeps its final block, since that is what ends the joined stream. The
      // earlier ones must lose theirs, or a decoder would stop at the first seam.
      if (at < c.data.size()) {
        const std::size_t before = stream.size();
        const std::size_t after = unfinish_deflate_stream(stream, stream.size());
        // An empty stored block takes three header bits, padding to a byte boundary and four
        // length bytes. If the stream used five bits or fewer of its last byte, the header fits
        // there and four bytes are added; from six bits on it takes a fifth.
        ASSERT_GE(after, before + 4);
        ASSERT_LE(after, before + 5);
        end_bits_seen.insert(after - before);
        stream.resize(after);
        ASSERT_EQ(inflate(stream, size), std::nullopt) << "an unfinished stream does not end";
      }
      joined.insert(joined.end(), stream.begin(), stream.end());
    }
    EXPECT_EQ(inflate(joined, c.data.size()), c.data);
  }
  // Both growths, 4 and 5, must have occurred; otherwise the pieces exercised only one of the two
  // ways a stream can end.
  EXPECT_EQ(end_bits_seen.size(), 2u)
      << "streams ending in the first five bits of a byte, and later";
}

TEST(DeflateJoinTest, AMalformedStreamFails) {
  const Bytes good = deflate(text_bytes(50000, 8), 6);
  struct Case {
    const char* what;
    Bytes stream;
  };
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes reserved = {0x07, 0x00};  // final, type 3
  Bytes stored_bad_check = {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'};
  const Case cases[] = {{"cut in half", truncated},
                        {"a reserved block type", reserved},
                        {"a stored block whose length check fails", stored_bad_check},
                        {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = c.stream;
    EXPECT_THROW(unfinish_deflate_stream(stream, stream.size()), std::runtime_error);
  }
  // A sound stream in a buffer with no room for its end is refused, not written past.
  Bytes tight = good;
  EXPECT_THROW(unfinish_deflate_stream(tight.data(), tight.size(), tight.size() + 4),
               std::runtime_error);
  EXPECT_EQ(tight, good);
}

TEST(DeflateJoinTest, CombinedChecksumsEqualTheChecksumOfTheWhole) {
  const Bytes data = noise_bytes(300000, 9);
  // The splits at 0 and at the full size leave one side empty, with the checksum 1. 65521 is the
  // modulus of Adler-32, tried together with the value just below it.
  for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{65520},
                                  std::size_t{65521}, std::size_t{200000}, data.size()}) {
    const auto first = static_cast<std::uint32_t>(libdeflate_adler32(1, data.data(), split));
    const auto second =
        static_cast<std::uint32_t>(libdeflate_adler32(1, data.data() + split, data.size() - split));
    EXPECT_EQ(combine_adler32(first, second, data.size() - split),
              libdeflate_adler32(1, data.data(), data.size()))
        << "split at " << split;
  }
  // The bytes add up to 25,500,000, which is more than 389 times the modulus. As they are all
  // equal, the first 30000 also serve as the last 30000 below.
  const Bytes ones(100000, 0xff);  // sums that wrap many times
  EXPECT_EQ(
      combine_adler32(static_cast<std::uint32_t>(libdeflate_adler32(1, ones.data(), 70000)),
                      static_cast<std::uint32_t>(libdeflate_adler32(1, ones.data(), 30000)), 30000),
      libdeflate_adler32(1, ones.data(), ones.size()));
}

TEST(WorkPoolTest, RunsEveryPieceOnceOnItsLanesAndPassesOnAFailure) {
  for (const unsigned threads : {1U, 2U, 5U}) {
    WorkPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (int run = 0; run < 20; ++run) {
      // Goes from 1 piece to 134, so with 2 or 5 threads the first run has fewer pieces than
      // lanes.
      const std::size_t count = 1 + static_cast<std::size_t>(run) * 7;
      // Atomic, as several lanes may count at once. The plain check after the run relies on run()
      // returning only when its pieces are done.
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> lane_out_of_range = false;
      pool.run(count, [&](std::size_t index, unsigned lane) {
        ++runs[index];
        if (lane >= threads) lane_out_of_range = true;
      });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << "piece " << i;
      EXPECT_FALSE(lane_out_of_range);
    }
    std::atomic<int> ran = 0;
    EXPECT_THROW(pool.run(10,
                          [&](std::size_t index, unsigned) {
                            ++ran;
                            // Pieces 1, 4 and 7 throw, yet the caller gets one exception and the
                            // count still reaches ten.
                            if (index % 3 == 1) throw std::runtime_error("piece failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran, 10) << "the other pieces still ran";
    pool.run(3, [&](std::size_t, unsigned) { ++ran; });
    EXPECT_EQ(ran, 13) << "the pool works on after a failure";
  }
}

// ---------------------------------------------------------------------------------------------

RgbImage noise_picture(int width, int height, std::uint32_t seed) {
  return RgbImage{width, height, noise_bytes(static_cast<std::size_t>(width) * height * 3, seed)};
}

// Windows, text-like stripes and a noisy patch, as screens have.
RgbImage screen_picture(int width, int height, std::uint32_t seed) {
  RgbImage image = noise_picture(width, height, seed);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Leaves the noise in the top right corner: for 1920x1080, columns from 1441 on in rows 0 to
      // 215.
      if (x > width * 3 / 4 && y < height / 5) continue;
      std::uint8_t* pixel = image.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      // Three rows in every fifteen hold text, and in them four of any eleven neighbouring columns
      // are dark, shifted from row to row.
      const bool text = (y / 3) % 5 == 0 && (x * 7 + y) % 11 < 4;
      // The background changes in steps of 200 columns and 150 rows. The cast wraps below zero: at
      // column 1600 red is 230 - 240 = -10, stored as 246.
      pixel[0] = text ? 20 : static_cast<std::uint8_t>(230 - (x / 200) * 30);
      pixel[1] = text ? 20 : static_cast<std::uint8_t>(240 - (y / 150) * 20);
      pixel[2] = text ? 40 : 245;
    }
  }
  return image;
}

// Reads the PNG with Qt, a decoder independent of the encoder under test. A picture it cannot read
// comes back empty, so the comparisons in the caller fail.
RgbImage decode(const Bytes& png) {
  QImage image;
  if (!image.loadFromData(
          QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())),
          "PNG")) {
    return {};
  }
  image = image.convertToFormat(QImage::Format_RGB888);
  RgbImage rgb{image.width(), image.height(), {}};
  for (int y = 0; y < image.height(); ++y) {
    // QImage pads its rows to four bytes, so only the pixels are copied: a row 7 wide has 21 bytes
    // in a line of 24.
    rgb.rgb.insert(rgb.rgb.end(), image.constScanLine(y),
                   image.constScanLine(y) + static_cast<std::size_t>(image.width()) * 3);
  }
  return rgb;
}

std::uint32_t load_be32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

// Checks what a lenient decoder may let pass: every chunk's CRC, and the zlib stream of the
// data with its Adler-32 checksum, which must inflate to exactly the filtered rows.
void expect_sound_png(const Bytes& png, const RgbImage& picture) {
  // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
  ASSERT_GT(png.size(), 8u);
  Bytes stream;
  // Starts behind the 8-byte signature. A chunk is length, type, data and CRC, so it takes 12
  // bytes more than its data, and the loop condition keeps the length and type within the file.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = load_be32(png.data() + at);
    ASSERT_LE(at + 12 + length, png.size());
    // The CRC covers the type and the data but not the length field, hence the start at +4 and the
    // 4 extra bytes.
    EXPECT_EQ(load_be32(png.data() + at + 8 + length),
              libdeflate_crc32(0, png.data() + at + 4, length + 4));
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
      // One zlib stream may be spread over several IDAT chunks, so their data is joined before
      // inflating.
      stream.insert(stream.end(), png.data() + at + 8, png.data() + at + 8 + length);
    }
    at += 12 + length;
  }
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
      decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  // Each row has a filter byte before its pixels: 7x3 gives (21 + 1) * 3 = 66 bytes.
  Bytes rows((static_cast<std::size_t>(picture.width) * 3 + 1) * picture.height);
  std::size_t in_used = 0;
  std::size_t out_used = 0;
  EXPECT_EQ(libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(),
                                          rows.data(), rows.size(), &in_used, &out_used),
            LIBDEFLATE_SUCCESS);
  // Bytes left over after the checksum would show here.
  EXPECT_EQ(in_used, stream.size());
  EXPECT_EQ(out_used, rows.size());
}

TEST(ParallelPngEncoderTest, EveryPictureDecodesToItsPixelsWithAnyNumberOfThreads) {
  const std::vector<RgbImage> pictures = {
      noise_picture(1, 1, 1),        screen_picture(7, 3, 2),     screen_picture(300, 200, 3),
      screen_picture(1920, 1080, 4), noise_picture(1000, 700, 5), screen_picture(1366, 768, 6),
      screen_picture(2, 5000, 7),
  };
  for (const unsigned threads : {1U, 2U, 3U, 8U}) {
    // One encoder for all: its buffers are kept from picture to picture of other sizes.
    PngEncoder encoder(threads);
    for (const RgbImage& picture : pictures) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(picture.width) + "x" +
                   std::to_string(picture.height));
      const Bytes& png = encoder.encode(picture);
      expect_sound_png(png, picture);
      const RgbImage decoded = decode(png);
      EXPECT_EQ(decoded.width, picture.width);
      // With equal widths, equal pixel data also settles the height, which is not compared by
      // itself.
      EXPECT_TRUE(decoded.rgb == picture.rgb);
    }
  }
}

TEST(ParallelPngEncoderTest, BandsCostLittleInSize) {
  const RgbImage picture = screen_picture(1920, 1080, 8);
  PngEncoder one(1);
  PngEncoder eight(8);
  const double single = static_cast<double>(one.encode(picture).size());
  const double banded = static_cast<double>(eight.encode(picture).size());
  EXPECT_LT(banded, single * 1.05);
  EXPECT_EQ(PngEncoder().threads(), std::min(platform::usable_processor_count(), 8U));
}

TEST(ParallelPngEncoderTest, ThreadsFollowTheProcessorsTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::usable_processor_count(), static_cast<unsigned>(CPU_COUNT(&all)));
  // Confined to one processor (as taskset confines a process), the encoder takes one thread.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned confined = platform::usable_processor_count();
  const unsigned threads = PngEncoder().threads();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(confined, 1U);
  EXPECT_EQ(threads, 1U);
}

TEST(ParallelPngEncoderTest, NoiseIsStoredNeverLargerThanItsPixelsAndAPercent) {
  for (const unsigned threads : {1U, 4U}) {
    PngEncoder encoder(threads);
    const RgbImage picture = noise_picture(1500, 900, 11);
    const Bytes& png = encoder.encode(picture);
    EXPECT_LE(static_cast<double>(png.size()), picture.rgb.size() * 1.01) << threads << " threads";
    expect_sound_png(png, picture);
    EXPECT_TRUE(decode(png).rgb == picture.rgb);
  }
}

// Noise is written from the picture itself: the file's pieces point into its rows, among
// the deflated bands of what is not noise, with rows longer than a stored block (split into
// several) and as the first, a middle and the last band.
TEST(ParallelPngEncoderTest, NoiseBandsAreWrittenFromThePictureItself) {
  RgbImage mixed = screen_picture(1200, 900, 12);
  const RgbImage noise = noise_picture(1200, 300, 13);
  std::copy(noise.rgb.begin(), noise.rgb.end(), mixed.rgb.begin() + 1200 * 3 * 300);
  const std::vector<RgbImage> pictures = {noise_picture(1500, 900, 14), mixed,
                                          noise_picture(25000, 40, 15)};
  const RgbImage* mixed_one = &pictures[1];
  for (const unsigned threads : {1U, 4U}) {
    PngEncoder encoder(threads);
    for (const RgbImage& picture : pictures) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(picture.width) + "x" +
                   std::to_string(picture.height));
      const PngFile file = encoder.encode_file(picture);
      std::size_t from_picture = 0;
      std::size_t total = 0;
      const std::uint8_t* begin = picture.rgb.data();
      const std::uint8_t* end = begin + picture.rgb.size();
      for (const std::span<const std::uint8_t> piece : file.pieces()) {
        if (piece.data() >= begin && piece.data() + piece.size() <= end) {
          from_picture += piece.size();
        }
        total += piece.size();
      }
      EXPECT_EQ(total, file.size());
      EXPECT_GE(from_picture,
                &picture == mixed_one ? noise.rgb.size() / 2 : picture.rgb.size() * 9 / 10);
      EXPECT_LE(static_cast<double>(file.size()), picture.rgb.size() * 1.01);
      Bytes png;
      file.copy_to(png);
      expect_sound_png(png, picture);
      EXPECT_TRUE(decode(png).rgb == picture.rgb);
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(PngBandsTest, BandsFollowEachOtherOverEveryRow) {
  struct Case {
    int width;
    int height;
    unsigned threads;
    std::size_t bands;
  };
  const Case cases[] = {
      {1, 1, 8, 1},                           // a pixel
      {1920, 1080, 1, 12},                    // one thread: bands a thread holds one at a time
      {1920, 1080, 8, 16},                    // two a thread
      {1920, 1080, 2, 12}, {300, 200, 8, 1},  // less than a band's worth of rows
      {3840, 2160, 3, 48}, {2, 5000, 8, 1},   // tall and thin: few bytes
      {100000, 3, 8, 3},                      // wide and short: no more bands than rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                 std::to_string(c.threads) + " threads");
    const std::vector<BandRows> bands = plan_bands(c.width, c.height, c.threads);
    ASSERT_EQ(bands.size(), c.bands);
    int next = 0;
    for (const BandRows& band : bands) {
      EXPECT_EQ(band.first_row, next);
      EXPECT_GT(band.last_row, band.first_row);
      next = band.last_row;
    }
    EXPECT_EQ(next, c.height);
    for (const BandRows& band : bands) {
      const std::size_t bytes =
          static_cast<std::size_t>(band.last_row - band.first_row) * (c.width * 3 + 1);
      EXPECT_TRUE(bytes <= kMaxBandBytes || band.last_row - band.first_row == 1) << bytes;
    }
    if (bands.size() > 1) {
      const auto rows = [](const BandRows& band) { return band.last_row - band.first_row; };
      const auto [fewest, most] = std::minmax_element(
          bands.begin(), bands.end(),
          [&](const BandRows& a, const BandRows& b) { return rows(a) < rows(b); });
      EXPECT_LE(rows(*most) - rows(*fewest), 1);
    }
  }
  EXPECT_TRUE(plan_bands(0, 10, 4).empty());
}

// ---------------------------------------------------------------------------------------------

// What a decoder does with a filtered row: the pixels back.
Bytes unfilter(const std::uint8_t* filtered, const Bytes& above, std::size_t size) {
  Bytes row(size);
  const auto at = [](const Bytes& bytes, std::size_t i) -> int {
    return bytes.empty() ? 0 : bytes[i];
  };
  for (std::size_t i = 0; i < size; ++i) {
    const int a = i >= 3 ? row[i - 3] : 0;
    const int b = at(above, i);
    const int c = i >= 3 ? at(above, i - 3) : 0;
    int predicted = 0;
    switch (filtered[0]) {
      case 0:
        predicted = 0;
        break;
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        predicted = (a + b) / 2;
        break;
      case 4: {
        const int p = a + b - c;
        const int pa = std::abs(p - a);
        const int pb = std::abs(p - b);
        const int pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
        break;
      }
      default:
        ADD_FAILURE() << "filter type " << int{filtered[0]};
        return row;
    }
    row[i] = static_cast<std::uint8_t>(filtered[1 + i] + predicted);
  }
  return row;
}

// The sum of magnitudes a row would have under each filter, the filter tried alone: the
// smallest is the one to keep.
std::uint64_t sum_under(RowFilter filter, const Bytes& row, const Bytes& above) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int a = i >= 3 ? row[i - 3] : 0;
    const int b = above.empty() ? 0 : above[i];
    const int c = i >= 3 && !above.empty() ? above[i - 3] : 0;
    int predicted = 0;
    if (filter == RowFilter::sub) predicted = a;
    if (filter == RowFilter::up) predicted = b;
    if (filter == RowFilter::average) predicted = (a + b) / 2;
    if (filter == RowFilter::paeth) {
      const int p = a + b - c;
      predicted = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c)
                      ? a
                      : (std::abs(p - b) <= std::abs(p - c) ? b : c);
    }
    const auto value = static_cast<std::uint8_t>(row[i] - predicted);
    sum += value < 128 ? value : 256 - value;
  }
  return sum;
}

TEST(PngFilterTest, EachRowKeepsTheFilterOfTheSmallestSumAndDecodesBack) {
  struct Case {
    const char* what;
    Bytes row;
    Bytes above;  // empty: the first row
    std::optional<RowFilter> expected;
  };
  Bytes ramp(300);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i / 3 * 2);
  Bytes ramp_down = ramp;
  for (auto& byte : ramp_down) byte = static_cast<std::uint8_t>(byte + 7);
  const Bytes text = text_bytes(300, 12);
  const Case cases[] = {
      {"a flat row under the same", Bytes(300, 90), Bytes(300, 90), RowFilter::up},
      {"zeros: nothing beats None", Bytes(300, 0), Bytes(300, 0), RowFilter::none},
      {"the same row again", text, text, RowFilter::up},
      {"a ramp left to right", ramp, {}, RowFilter::sub},
      {"a ramp under a ramp", ramp_down, ramp, std::nullopt},
      {"noise under noise", noise_bytes(300, 13), noise_bytes(300, 14), std::nullopt},
      {"the first row of noise", noise_bytes(300, 15), {}, std::nullopt},
      {"shorter than a pixel", Bytes{1, 2}, Bytes{3, 4}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(c.row.size() + 1);
    const RowFilter kept = filter_row(c.row.data(), c.above.empty() ? nullptr : c.above.data(),
                                      c.row.size(), out.data());
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(kept));
    EXPECT_EQ(unfilter(out.data(), c.above, c.row.size()), c.row);
    if (c.expected) {
      EXPECT_EQ(kept, *c.expected);
    }
    for (const RowFilter other :
         {RowFilter::none, RowFilter::sub, RowFilter::up, RowFilter::average, RowFilter::paeth}) {
      EXPECT_LE(sum_under(kept, c.row, c.above), sum_under(other, c.row, c.above))
          << "filter " << int(other) << " has a smaller sum";
    }
  }
}

// ---------------------------------------------------------------------------------------------

// The filtered rows of a band as a decoder sees them, from the joined streams of the bands.
Bytes inflate_bands(const std::vector<DeflatedBand>& bands) {
  Bytes joined;
  std::size_t raw = 0;
  for (const DeflatedBand& band : bands) {
    joined.insert(joined.end(), band.bytes.data(), band.bytes.data() + band.size);
    raw += band.raw_size;
  }
  return inflate(joined, raw).value_or(Bytes{});
}

TEST(BandCompressorTest, BandsInflateToTheirFilteredRowsAndNoiseIsStored) {
  const RgbImage screen = screen_picture(640, 90, 16);
  const RgbImage noise = noise_picture(640, 300, 17);
  for (const RgbImage* picture : {&screen, &noise}) {
    SCOPED_TRACE(picture == &screen ? "screen" : "noise");
    BandCompressor compressor(4);
    const std::vector<BandRows> rows = {{0, picture->height / 3},
                                        {picture->height / 3, picture->height}};
    std::vector<DeflatedBand> bands(rows.size());
    for (std::size_t b = 0; b < rows.size(); ++b) {
      compressor.compress(*picture, rows[b], b + 1 == rows.size(), bands[b]);
    }
    const Bytes rows_back = inflate_bands(bands);
    const std::size_t row_bytes = static_cast<std::size_t>(picture->width) * 3;
    ASSERT_EQ(rows_back.size(), (row_bytes + 1) * picture->height);
    Bytes above;
    for (int y = 0; y < picture->height; ++y) {
      const Bytes row = unfilter(rows_back.data() + y * (row_bytes + 1), above, row_bytes);
      ASSERT_TRUE(std::equal(row.begin(), row.end(), picture->rgb.begin() + y * row_bytes))
          << "row " << y;
      above = row;
    }
    std::size_t deflated = 0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
      EXPECT_EQ(bands[b].adler,
                libdeflate_adler32(1, rows_back.data() + (b == 0 ? 0 : bands[0].raw_size),
                                   bands[b].raw_size));
      deflated += bands[b].size;
    }
    if (picture == &noise) {
      EXPECT_LE(static_cast<double>(deflated), rows_back.size() * 1.001 + 64);
      // Stored as it is: no filter tried on rows no filter shrinks.
      for (int y = 0; y < picture->height; ++y) {
        ASSERT_EQ(rows_back[static_cast<std::size_t>(y) * (row_bytes + 1)], 0) << "row " << y;
      }
    } else {
      EXPECT_LT(deflated * 4, rows_back.size());
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(PngContainerTest, TheFileHoldsTheBandsAsOneZlibStreamInSoundChunks) {
  const Bytes data = text_bytes(90000, 18);
  // Three pieces deflated apart, the first two left open.
  std::vector<DeflatedBand> bands;
  for (const auto& [from, to] : {std::pair{0, 20000}, {20000, 20001}, {20001, 90000}}) {
    const Bytes piece(data.begin() + from, data.begin() + to);
    Bytes stream = deflate(piece, 6);
    if (to != 90000) stream.resize(unfinish_deflate_stream(stream, stream.size()));
    DeflatedBand band;
    band.bytes.make_room(stream.size());
    std::copy(stream.begin(), stream.end(), band.bytes.data());
    band.size = stream.size();
    band.adler = static_cast<std::uint32_t>(libdeflate_adler32(1, piece.data(), piece.size()));
    band.raw_size = piece.size();
    bands.push_back(std::move(band));
  }
  const std::size_t band_bytes = bands[0].size + bands[1].size + bands[2].size;
  const PngFile file = assemble_png(29999, 3, std::move(bands));
  Bytes png = {1, 2, 3};  // replaced
  file.copy_to(png);
  ASSERT_EQ(png.size(), 8 + 25 + 12 + 2 + band_bytes + 4 + 12);
  ASSERT_EQ(file.size(), png.size());
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{137, 80, 78, 71, 13, 10, 26, 10}));
  EXPECT_EQ(load_be32(png.data() + 8), 13u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(load_be32(png.data() + 16), 29999u);
  EXPECT_EQ(load_be32(png.data() + 20), 3u);
  EXPECT_EQ(Bytes(png.begin() + 24, png.begin() + 29), (Bytes{8, 2, 0, 0, 0}));
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
  // Every CRC, and the stream inflating to the data with its checksum.
  Bytes stream;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = load_be32(png.data() + at);
    EXPECT_EQ(load_be32(png.data() + at + 8 + length),
              libdeflate_crc32(0, png.data() + at + 4, length + 4));
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
      stream.assign(png.data() + at + 8, png.data() + at + 8 + length);
    }
    at += 12 + length;
  }
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
      decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  Bytes out(data.size());
  std::size_t out_used = 0;
  EXPECT_EQ(libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), out.data(),
                                       out.size(), &out_used),
            LIBDEFLATE_SUCCESS);
  EXPECT_EQ(out_used, data.size());
  EXPECT_EQ(out, data);
}

}  // namespace
}  // namespace qmrk::capture
