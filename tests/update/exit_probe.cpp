// Ends its process while an update check is still waiting on a silent server, the way the
// program ends when the user closes it early. Usage: update_exit_probe URL CA_FILE MODE MS,
// where MODE is "destroy" (the checker is destroyed, then main returns at once) or "static"
// (the checker lives until the exit-time destructors), after MS milliseconds.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "update/update_checker.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string mode = argv[3];
  qmrk::initialize_http_diagnostics();
  static qmrk::UpdateChecker lasting(argv[1], std::string(qmrk::kDefaultDownloadUrl), argv[2]);
  auto checker = std::make_unique<qmrk::UpdateChecker>(
      argv[1], std::string(qmrk::kDefaultDownloadUrl), argv[2]);
  (mode == "static" ? lasting : *checker).start([](qmrk::UpdateInfo) {});
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[4])));
  checker.reset();
  return 0;
}
