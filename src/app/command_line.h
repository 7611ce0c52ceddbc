#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace qmrk {

// What a start was asked to do.
enum class StartMode {
  window,         // no option: the program with its window
  single_shot,    // --single-shot: ask the running copy for a single shot, then end
  print_help,     // --help
  print_version,  // --version
  usage_error,    // an unknown option or an argument no option takes
};

struct CommandLine {
  StartMode mode = StartMode::window;
  // The text to print: the help, the version, or what was wrong with the command line.
  std::string text;
};

// Reads the arguments (the program's name first). Needs a QCoreApplication for the help text.
CommandLine read_command_line(const QStringList& arguments);

// Everything a start does before its window: reads the command line and, when the command line
// alone is the job (help, version, a wrong option, --single-shot), does it without a display
// and returns the exit code; none when the program is to start with its window.
std::optional<int> run_command_line(int argc, char** argv);

}  // namespace qmrk
