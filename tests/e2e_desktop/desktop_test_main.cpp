// The main of the tray and notification tests: the desktop session first, so that the toolkit
// finds its bus, its tray and its notification server from the start.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "app/process_start.h"
#include "e2e_desktop/desktop_session.h"

int main(int argc, char** argv) {
  qmrk::testing::DesktopSession session(std::filesystem::temp_directory_path() /
                                        "qmrk-desktop-session");
  qmrk::configure_physical_pixels();
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
