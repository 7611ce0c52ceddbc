// The main of the tests that build the application object: Qt set up as the program's own
// main does, so coordinates are physical pixels and closing a window never ends the tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/quellmark.h"

int main(int argc, char** argv) {
  qmrk::configure_physical_pixels();
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
