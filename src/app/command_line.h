#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace qmrk {

// What a start was asked to do.
enum class StartMode {
  window,       // no option (or only --minimized): the program with its window
  start,        // --start PROFILE: a watch with that profile, in this copy or the running one
  single_shot,  // --single-shot: ask the running copy for a single shot, then end
  stop,         // --stop, --pause, --resume, --status: ask the running copy, then end
  pause,
  resume,
  status,
  export_pdf,     // --export-pdf FOLDER OUT.pdf [--overwrite]: write the PDF, then end
  print_help,     // --help
  print_version,  // --version
  usage_error,    // an unknown option or an argument no option takes
};

struct CommandLine {
  StartMode mode = StartMode::window;
  // The text to print: the help, the version, or what was wrong with the command line.
  std::string text;
  // The profile of --start.
  std::string profile;
  // --export-pdf: the folder of captures, the PDF to write, and whether it may replace a file.
  std::string export_folder;
  std::string export_file;
  bool overwrite = false;
  // --minimized: the window starts in the tray, or minimised where there is none.
  bool minimized = false;
};

// What the window's start takes from the command line.
struct StartOptions {
  // Start a watch with this profile once the window is up.
  std::optional<std::string> profile;
  bool minimized = false;
};

// Reads the arguments (the program's name first). Needs a QCoreApplication for the help text.
CommandLine read_command_line(const QStringList& arguments);

// Everything a start does before its window: reads the command line and, when the command line
// alone is the job (help, version, a wrong option, a request for the running copy), does it
// without a display and returns the exit code; none when the program is to start with its
// window, as `start` then says.
std::optional<int> run_command_line(int argc, char** argv, StartOptions& start);

}  // namespace qmrk
