#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/screen_grab.h"
#include "support/event_wait.h"

namespace qmrk::testing {

// grim's picture of an area of the desktop, in the compositor's logical coordinates.
inline QImage grim_area(const QRect& area) {
  const QString path = QString::fromStdString(
      (std::filesystem::temp_directory_path() / ("grim-" + std::to_string(area.x()) + ".png"))
          .string());
  QProcess grim;
  grim.start("grim", {"-g",
                      QStringLiteral("%1,%2 %3x%4")
                          .arg(area.x())
                          .arg(area.y())
                          .arg(area.width())
                          .arg(area.height()),
                      path});
  EXPECT_TRUE(grim.waitForFinished(static_cast<int>(kEventPatience.count())) &&
              grim.exitCode() == 0)
      << grim.readAllStandardError().toStdString();
  return QImage(path).convertToFormat(QImage::Format_RGB888);
}

// How many pixels differ between a saved file and grim's picture; -1 when the sizes differ.
inline long differing_pixels(const platform::RgbImage& saved, const QImage& reference) {
  if (saved.width != reference.width() || saved.height != reference.height()) return -1;
  long differing = 0;
  for (int y = 0; y < saved.height; ++y) {
    const uchar* row = reference.constScanLine(y);
    const std::uint8_t* ours = saved.rgb.data() + std::size_t(y) * saved.width * 3;
    for (int x = 0; x < saved.width * 3; x += 3) {
      if (row[x] != ours[x] || row[x + 1] != ours[x + 1] || row[x + 2] != ours[x + 2]) {
        ++differing;
      }
    }
  }
  return differing;
}

}  // namespace qmrk::testing
