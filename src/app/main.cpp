#include <QApplication>
#include <exception>

#include "app/log.h"
#include "app/quellmark.h"

int main(int argc, char** argv) {
  qmrk::configure_physical_pixels();
  qmrk::print_process_start_lines();
  // The toolkit needs its application object before any window exists; the program itself
  // reads no command-line arguments.
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  qmrk::print_main_start_lines();
  try {
    qmrk::Quellmark app;
    app.run();
  } catch (const std::exception& error) {
    qmrk::print_line(std::string("Fatal error: ") + error.what());
    return 1;
  }
  return 0;
}
