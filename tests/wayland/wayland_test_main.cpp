// The main of the Wayland tests: their windows are the session's backdrop (see
// wayland-session), tiled over the whole output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

int main(int argc, char** argv) {
  QGuiApplication::setDesktopFileName("qmrk-test-backdrop");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
