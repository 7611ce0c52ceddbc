// The PDF of a folder's captures, written with the toolkit's PDF writer into real files.
#include "ui/capture_pdf.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/paths.h"

namespace qmrk::ui {
namespace {

namespace fs = std::filesystem;

class CapturePdfTest : public ::testing::Test {
 protected:
  CapturePdfTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = fs::temp_directory_path() / (std::string("qmrk_pdf_") + test->name());
    fs::remove_all(folder);
    fs::create_directories(folder / "shots");
  }
  ~CapturePdfTest() override { fs::remove_all(folder); }

  void picture(const std::string& name, int width = 320, int height = 180) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(40, 80, 160));
    ASSERT_TRUE(image.save(QString::fromStdString(path_to_utf8(folder / "shots" / name)), "PNG"));
  }
  static std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static int pages_in(const fs::path& file) {
    const std::string pdf = text_of(file);
    const std::regex page("/Type /Page[^s]");
    return static_cast<int>(
        std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
  }
  std::vector<std::string> names_in_order() const {
    std::vector<std::string> names;
    for (const fs::path& file : captures_in_time_order(folder / "shots")) {
      names.push_back(path_to_utf8(file.filename()));
    }
    return names;
  }

  fs::path folder;
};

TEST_F(CapturePdfTest, CapturesComeInTheOrderTheyWereTaken) {
  // Made in another order than taken; beside them what is not a capture.
  for (const char* name :
       {"capture_20250302_140509_10.png", "capture_20250302_140509_9.png",
        "capture_20250302_140509_single.png", "capture_20250301_235959_11.png",
        "capture_20250302_140509_9-1.png", "capture_notes.png", "notes.png",
        ".capture_20250302_140510_12.png.tmp", "capture_20250302_140510_12.png"}) {
    picture(name);
  }
  fs::create_symlink(folder / "shots" / "notes.png", folder / "shots" / "capture_20250302_1.png");
  EXPECT_EQ(
      names_in_order(),
      (std::vector<std::string>{"capture_20250301_235959_11.png", "capture_20250302_140509_9.png",
                                "capture_20250302_140509_9-1.png", "capture_20250302_140509_10.png",
                                "capture_20250302_140509_single.png",
                                "capture_20250302_140510_12.png", "capture_notes.png"}));
  EXPECT_EQ(capture_time_text("capture_20250302_140509_10.png"), "2025-03-02 14:05:09");
  EXPECT_EQ(capture_time_text("capture_notes.png"), "");
}

TEST_F(CapturePdfTest, OnePageAPictureAndAnExistingFileIsNeverReplacedUnasked) {
  picture("capture_20250302_140509_0.png");
  picture("capture_20250302_140515_1.png", 180, 320);  // a portrait picture
  picture("capture_20250302_140520_2.png");
  std::ofstream(folder / "shots" / "capture_20250302_140530_3.png") << "not a picture";
  const fs::path out = folder / "talk.pdf";
  PdfExport result = export_captures_pdf(folder / "shots", out, false);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.pages, 3);
  EXPECT_EQ(result.unreadable, 1);
  EXPECT_EQ(pages_in(out), 3);
  EXPECT_TRUE(text_of(out).starts_with("%PDF-"));

  // There now: refused, and left as it was; asked, replaced whole.
  std::ofstream(out, std::ios::trunc) << "the user's own";
  result = export_captures_pdf(folder / "shots", out, false);
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(result.refused_existing);
  EXPECT_EQ(text_of(out), "the user's own");
  result = export_captures_pdf(folder / "shots", out, true);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(pages_in(out), 3);

  // Never through a link, even when asked to replace.
  const fs::path link = folder / "link.pdf";
  fs::create_symlink(folder / "elsewhere.pdf", link);
  result = export_captures_pdf(folder / "shots", link, true);
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.refused_existing);
  EXPECT_FALSE(fs::exists(folder / "elsewhere.pdf"));

  // Cancelled half-way: nothing written, nothing left behind.
  std::vector<int> told;
  result = export_captures_pdf(folder / "shots", folder / "cancelled.pdf", false,
                               [&told](int done, int total) {
                                 told.push_back(done);
                                 EXPECT_EQ(total, 4);
                                 return done < 2;
                               });
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(told, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(fs::exists(folder / "cancelled.pdf"));
  EXPECT_FALSE(fs::exists(folder / ".cancelled.pdf.tmp"));
}

TEST_F(CapturePdfTest, AFolderWithoutCapturesWritesNothing) {
  const PdfExport result = export_captures_pdf(folder / "shots", folder / "empty.pdf", false);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error, "no capture files in " + path_to_utf8(folder / "shots"));
  EXPECT_FALSE(fs::exists(folder / "empty.pdf"));
}

}  // namespace
}  // namespace qmrk::ui
