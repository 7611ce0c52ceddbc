// The PNG encoder that deflates in bands on several threads: the joined stream, its
// checksum, the pool of threads, and pictures that decode to their pixels with every number
// of threads.
#include "capture/png_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libdeflate.h>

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
#include "capture/work_pool.h"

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
  // The length 5 would need its complement 0xfffa in the next two bytes; they hold zero.
  Bytes stored_bad_check = {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'};
  const Case cases[] = {{"cut in half", truncated},
                        {"a reserved block type", reserved},
                        {"a stored block whose length check fails", stored_bad_check},
                        {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, because the call takes a stream it can change and the cases are const.
    Bytes stream = c.stream;
    EXPECT_THROW(unfinish_deflate_stream(stream, stream.size()), std::runtime_error);
  }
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
  // Eight threads may cost at most five percent more bytes than one on the same picture.
  EXPECT_LT(banded, single * 1.05);
  // hardware_concurrency() may return 0 when the number is unknown, so the expected default is at
  // least 1, and at most 8.
  EXPECT_EQ(PngEncoder().threads(),
            std::min(std::max(std::thread::hardware_concurrency(), 1U), 8U));
}

}  // namespace
}  // namespace qmrk::capture
