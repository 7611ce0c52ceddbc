// The main of the privacy tests: the two buses first, named in the environment, so that the
// program finds them whenever it looks.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/quellmark.h"
#include "e2e_privacy/privacy_buses.h"

int main(int argc, char** argv) {
  qmrk::configure_physical_pixels();
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  const qmrk::testing::PrivateBus session("session");
  const qmrk::testing::PrivateBus system("system");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().toUtf8().constData(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system.address().toUtf8().constData(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
