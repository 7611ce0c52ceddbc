// Ends its process while an update check is still waiting on the server, the way the program
// ends when the user closes it early. Usage: update_exit_probe URL CA_FILE MODE MS, where MODE
// is "destroy" (the checker is destroyed, then main returns at once) or "static" (the checker
// lives on until the exit-time destructors, past the end of the event loop), after the event
// loop has run the check for MS milliseconds.
#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <string>

#include "update/update_checker.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string mode = argv[3];
  const int milliseconds = std::stoi(argv[4]);
  qmrk::initialize_http_diagnostics();
  static qmrk::UpdateChecker lasting(argv[1], std::string(qmrk::kDefaultDownloadUrl), argv[2]);
  int application_argc = 1;
  QCoreApplication application(application_argc, argv);
  auto checker = std::make_unique<qmrk::UpdateChecker>(
      argv[1], std::string(qmrk::kDefaultDownloadUrl), argv[2]);
  (mode == "static" ? lasting : *checker).start([](const qmrk::UpdateInfo&) {});
  QTimer::singleShot(milliseconds, &application, &QCoreApplication::quit);
  QCoreApplication::exec();
  checker.reset();
  return 0;
}
