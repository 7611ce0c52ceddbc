#include <gtest/gtest.h>

#include <QApplication>

#include "app/quellmark.h"

// As the program starts: physical pixels, and the run ends only when the program says so.
int main(int argc, char** argv) {
  qmrk::configure_physical_pixels();
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
