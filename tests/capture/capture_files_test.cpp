/*
 * Saves generated pictures as PNG files in a scratch folder, then checks the names, the pixels and
 * whatever else is left there. The saved pictures come from fixed seeds, so a test can build one
 * again and compare it with what is decoded from disk. Taken names, racing threads and unusable
 * folders are tried through save_png, which returns the path it wrote or throws. One test saves in
 * a forked child that the kernel kills, and the parent inspects the remains.
 */
#include "capture/capture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/png_encoder.h"
#include "saved_files.h"

namespace qmrk::capture {
namespace {

namespace fs = std::filesystem;
using platform::RgbImage;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The same size and seed give the same bytes again, which lets the racing test rebuild each
// picture instead of keeping it.
RgbImage noise(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  RgbImage image{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (auto& byte : image.rgb) byte = static_cast<std::uint8_t>(random());
  return image;
}

// Flat areas with edges, as screens have, and a noisy corner.
RgbImage screen_like(int width, int height) {
  // The noise first fills the whole picture; the loops then paint over all but the top-left
  // corner, which for 641x357 is x below 160 and y below 89.
  RgbImage image = noise(width, height, 9);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x < width / 4 && y < height / 4) continue;
      std::uint8_t* pixel = image.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      // Steps 13 pixels wide whose value wraps at 256: x = 78 gives 6 * 40 = 240, x = 91 gives
      // 280, stored as 24.
      pixel[0] = static_cast<std::uint8_t>((x / 13) * 40);
      pixel[1] = static_cast<std::uint8_t>((y / 7) * 30);
      pixel[2] = static_cast<std::uint8_t>(((x + y) % 17 == 0) ? 255 : 20);
    }
  }
  return image;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected text fails
// then too.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CaptureFilesTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;
  // Must stay below scratch: members are initialised in the order of their declaration, and this
  // one reads scratch.
  const fs::path folder = scratch.path();
};

TEST(CaptureFileNamesTest, StemAndNumberedNames) {
  // The fields run from seconds up to the year; months count from 0, so 2 is March, and years from
  // 1900, so 125 is 2025.
  const std::tm local{9, 5, 14, 2, 2, 125, 0, 0, 0, 0, nullptr};  // 2025-03-02 14:05:09
  EXPECT_EQ(capture_time_stem(local), "capture_20250302_140509");
  // Number 0 adds no suffix; from 1 on, "-n" goes between the stem and the extension.
  EXPECT_EQ(numbered_file_name("capture_20250302_140509_3", 0), "capture_20250302_140509_3.png");
  EXPECT_EQ(numbered_file_name("capture_20250302_140509_3", 1), "capture_20250302_140509_3-1.png");
  EXPECT_EQ(numbered_file_name("capture_20250302_140509_single", 2),
            "capture_20250302_140509_single-2.png");
}

TEST_F(CaptureFilesTest, PngsDecodeToTheVeryPixels) {
  for (const RgbImage& image : {noise(37, 23, 1), noise(1, 1, 2), noise(1, 40, 3), noise(50, 1, 4),
                                screen_like(641, 357)}) {
    // The stem holds the width only, so the 1x1 and 1x40 pictures both ask for image_1. The second
    // lands beside the first under a numbered name, hence the decoding of the returned path.
    const fs::path file = save_png(folder, "image_" + std::to_string(image.width), image);
    const RgbImage decoded = testing::decode_png(file);
    EXPECT_EQ(decoded.width, image.width);
    EXPECT_EQ(decoded.height, image.height);
    EXPECT_TRUE(decoded.rgb == image.rgb) << file;
  }
}

TEST_F(CaptureFilesTest, ATakenNameIsNeverOverwritten) {
  // Both the plain name and number 1 are taken, so the save has to count on to 2.
  std::ofstream(folder / "capture_x_3.png", std::ios::binary) << "an earlier run's file";
  std::ofstream(folder / "capture_x_3-1.png", std::ios::binary) << "another one";
  const fs::path written = save_png(folder, "capture_x_3", noise(8, 8, 5));
  EXPECT_EQ(written, folder / "capture_x_3-2.png");
  EXPECT_EQ(read_bytes(folder / "capture_x_3.png"), "an earlier run's file");
  EXPECT_EQ(read_bytes(folder / "capture_x_3-1.png"), "another one");
  EXPECT_EQ(testing::decode_png(written).width, 8);
  EXPECT_EQ(testing::names_in(folder),
            (std::set<std::string>{"capture_x_3.png", "capture_x_3-1.png", "capture_x_3-2.png"}));
}

TEST_F(CaptureFilesTest, AStaleTemporaryFileIsLeftAloneAndNoneOfOursRemains) {
  std::ofstream(folder / ".capture_x_0.png.tmp", std::ios::binary) << "left by a killed run";
  const fs::path written = save_png(folder, "capture_x_0", noise(4, 4, 6));
  // Only a taken final name leads to a number; the stale temporary file does not.
  EXPECT_EQ(written, folder / "capture_x_0.png");
  EXPECT_EQ(testing::names_in(folder),
            (std::set<std::string>{".capture_x_0.png.tmp", "capture_x_0.png"}));
  EXPECT_EQ(read_bytes(folder / ".capture_x_0.png.tmp"), "left by a killed run");
}

TEST_F(CaptureFilesTest, SavesRacingForOneNameAllLand) {
  std::vector<std::thread> savers;
  // Sized before the threads start, so that each writes its own element without a lock and nothing
  // is reallocated.
  std::vector<fs::path> written(8);
  for (std::size_t i = 0; i < written.size(); ++i) {
    savers.emplace_back([&, i] {
      written[i] = save_png(folder, "capture_same", noise(64, 64, static_cast<std::uint32_t>(i)));
    });
  }
  for (auto& saver : savers) saver.join();
  EXPECT_EQ(std::set<fs::path>(written.begin(), written.end()).size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Every saver had its own seed, so a picture overwritten by another saver's would show here.
    EXPECT_TRUE(testing::decode_png(written[i]).rgb ==
                noise(64, 64, static_cast<std::uint32_t>(i)).rgb);
  }
  EXPECT_EQ(testing::names_in(folder).size(), written.size()) << "no temporary file left";
}

TEST_F(CaptureFilesTest, AFolderThatCannotBeWrittenFailsNamingIt) {
  std::ofstream(folder / "a_file") << "not a folder";
  const fs::path below_a_file = folder / "a_file" / "captures";
  try {
    save_png(below_a_file, "capture_x_0", noise(4, 4, 7));
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(),
                StartsWith("cannot write to the save folder '" + below_a_file.string() + "': "));
    EXPECT_THAT(error.what(), HasSubstr("Not a directory"));
  }
  try {
    save_png(folder / "missing", "capture_x_0", noise(4, 4, 7));
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("No such file or directory"));
  }
  // Neither failed save created its folder or left anything beside the file.
  EXPECT_EQ(testing::names_in(folder), (std::set<std::string>{"a_file"}));
}

// A save that dies inside its write leaves nothing under a final name: the child saves with
// the file size limited below the picture's size and SIGXFSZ at its default, so the kernel
// ends it inside the write that crosses the limit, wherever in the file that is.
TEST_F(CaptureFilesTest, ASaveKilledInsideItsWriteLeavesNoFileUnderAFinalName) {
  const RgbImage picture = screen_like(1280, 720);
  // The limits are derived from the encoded size, so the last one is a single byte short of the
  // whole picture.
  const rlim_t png_size = encode_png(picture).size();
  for (const rlim_t limit : {rlim_t{1}, rlim_t{4096}, png_size / 2, png_size - 1}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limits bind the child alone. It leaves through _exit on every path, so it never runs on
    // into the remaining tests or the removal of the scratch folder it shares with the parent.
    if (child == 0) {
      // The default action of SIGXFSZ dumps core; a limit of 0 keeps a core file from being
      // written.
      const rlimit no_core{0, 0};
      const rlimit size{limit, limit};
      if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0) {
        ::_exit(3);
      }
      ::signal(SIGXFSZ, SIG_DFL);
      try {
        save_png(folder, "capture_" + std::to_string(limit), picture);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit codes 0 (saved), 2 (save threw) and 3 (limits not set) all fail here, since only death
    // by the signal proves the write was cut off.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        << "the save did not die inside its write: status " << status;
  }
  for (const std::string& name : testing::names_in(folder)) {
    // A killed process cannot tidy up, so temporary files with a leading dot may remain.
    EXPECT_EQ(name.front(), '.') << name << ": a part of a picture under a final name";
  }
  // With room enough the same save leaves the whole picture.
  const fs::path saved = save_png(folder, "capture_whole", picture);
  EXPECT_TRUE(testing::decode_png(saved).rgb == picture.rgb);
}

TEST(PngEncoderTest, RefusesImagesThatAreEmptyOrInconsistent) {
  EXPECT_THROW(encode_png(RgbImage{}), std::invalid_argument);
  // A 2x2 picture needs 2 * 2 * 3 = 12 bytes, not 5.
  EXPECT_THROW(encode_png(RgbImage{2, 2, std::vector<std::uint8_t>(5)}), std::invalid_argument);
}

}  // namespace
}  // namespace qmrk::capture
