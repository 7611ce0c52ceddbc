/*
 * Gives a test a folder of its own and reads back what was saved there, as pixels or as a sorted
 * set of names. The folder takes its name from the running GoogleTest test, so it must be created
 * inside one.
 */
#include "saved_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QString>

namespace qmrk::testing {

ScratchFolder::ScratchFolder() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  path_ = std::filesystem::temp_directory_path() /
          ("qmrk_" + std::string(test->test_suite_name()) + "_" + test->name() + "_" +
           std::to_string(::getpid()));
  // A crashed process with the same id may have left its files here.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The overload with an error code does not throw on a failed removal, which a destructor must
  // not do.
  std::filesystem::remove_all(path_, ignored);
}

platform::RgbImage decode_png(const std::filesystem::path& file) {
  QImage loaded;
  if (!loaded.load(QString::fromStdString(file.string()), "PNG")) return {};
  loaded = loaded.convertToFormat(QImage::Format_RGB888);
  platform::RgbImage image{loaded.width(), loaded.height(), {}};
  for (int y = 0; y < loaded.height(); ++y) {
    const auto* row = loaded.constScanLine(y);
    // Leaves out the padding at the end of Qt's rows.
    image.rgb.insert(image.rgb.end(), row, row + static_cast<std::size_t>(loaded.width()) * 3);
  }
  return image;
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace qmrk::testing
