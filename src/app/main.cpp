#include <QApplication>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/process_start.h"
#include "app/quellmark.h"
#include "app/single_instance.h"
#include "core/identity.h"
#include "core/log.h"
#include "platform/display_scale.h"
#include "update/update_checker.h"

int main(int argc, char** argv) {
  // Help, version, a wrong option and `--single-shot` end here, before any display is opened.
  qmrk::StartOptions start;
  if (const std::optional<int> exit_code = qmrk::run_command_line(argc, argv, start)) {
    return *exit_code;
  }
  // The toolkit's warnings belong with the run's other lines, in its log file too.
  qmrk::route_toolkit_messages_to_log();
  qmrk::initialize_http_diagnostics();
  qmrk::configure_physical_pixels();
  const std::filesystem::path data_dir = qmrk::print_process_start_lines();
  // The toolkit needs its application object before any window exists; it is given none of
  // the command line, which the program has read itself.
  std::vector<char*> arguments(argv, argv + (argc > 0 ? 1 : 0));
  std::string platform_flag = "-platform";
  std::string platform_option = qmrk::platform::toolkit_platform_option();
  if (!platform_option.empty()) {
    arguments.push_back(platform_flag.data());
    arguments.push_back(platform_option.data());
  }
  int argument_count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  QApplication application(argument_count, arguments.data());
  application.setQuitOnLastWindowClosed(false);
  // Desktops find the program's entry and icon by this name (Wayland's app id).
  QGuiApplication::setDesktopFileName(
      QString::fromUtf8(qmrk::kAppId.data(), static_cast<qsizetype>(qmrk::kAppId.size())));
  qmrk::print_main_start_lines();
  try {
    qmrk::Quellmark app({}, start);
    // The data folder is this copy's only now: a second copy, which ends on the way here,
    // writes nothing into it. The file receives the lines printed so far too.
    qmrk::open_log_file(app.data_dir());
    app.run();
  } catch (const qmrk::AlreadyRunning&) {
    return 0;
  } catch (const std::exception& error) {
    qmrk::log_error(std::string("Fatal error: ") + error.what());
    // So that a start that failed can still be read about afterwards.
    qmrk::open_log_file(data_dir);
    return 1;
  }
  return 0;
}
