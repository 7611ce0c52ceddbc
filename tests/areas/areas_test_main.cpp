#include <gtest/gtest.h>

#include <QApplication>

// As the program does: Qt coordinates are then the screen's physical pixels.
int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
