#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/remote_control.h"
#include "app/single_instance.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/version.h"
#include "platform/display_scale.h"
#include "settings/settings_store.h"
#include "ui/capture_pdf.h"

namespace qmrk {
namespace {

// Every option the program takes beside --help, --version and --minimized, one row each: a new
// option is a new row here and a case where its mode is acted on. Only one of them at a time.
struct OptionRow {
  const char* name;
  const char* description;
  StartMode mode;
  const char* value_name;  // none: the option takes no value
};

constexpr OptionRow kOptions[] = {
    {"single-shot",
     "Asks the QMRK already running on this user's data folder to take a single shot, and ends "
     "(for a shortcut of the desktop's own).",
     StartMode::single_shot, nullptr},
    {"start",
     "Starts watching with the profile <profile>: tells the running QMRK to, or starts QMRK "
     "with it. Ends with 2 when there is no such profile.",
     StartMode::start, "profile"},
    {"stop", "Tells the running QMRK to stop watching, and ends.", StartMode::stop, nullptr},
    {"pause", "Tells the running QMRK to pause its watch, and ends.", StartMode::pause, nullptr},
    {"resume", "Tells the running QMRK to resume its paused watch, and ends.", StartMode::resume,
     nullptr},
    {"status",
     "Prints the running QMRK's status line, and ends: with 0 while it watches, 1 otherwise.",
     StartMode::status, nullptr},
    {"export-pdf",
     "Writes every capture_*.png of <folder>, in time order, into the PDF named by the argument "
     "after it, one picture a page with its time stamp, and ends. An existing file is not "
     "replaced (exit code 2) unless --overwrite is given. Needs no display.",
     StartMode::export_pdf, "folder"},
};

constexpr int kUsageErrorExitCode = 2;

QString version_text() {
  return QStringLiteral("Quellmark (QMRK) ") +
         QString::fromUtf8(kAppVersion.data(), static_cast<qsizetype>(kAppVersion.size()));
}

CommandLine printing(StartMode mode, const QString& text) {
  CommandLine command;
  command.mode = mode;
  command.text = text.toStdString();
  return command;
}

CommandLine usage_error(const QString& reason) {
  return printing(StartMode::usage_error,
                  "qmrk: " + reason + "\nTry 'qmrk --help' for the options.");
}

void print_to(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stream);
  std::fflush(stream);
}

// The words of the running copy's answers, each with what this start prints and its exit
// code.
struct AnswerRow {
  const char* command;
  const char* word;
  const char* message;  // followed by ": " and the answer's text when that is not empty
  int exit_code;
};

constexpr AnswerRow kAnswers[] = {
    {"start", "started", "Watching", 0},
    {"start", "already-watching", "Already watching with this profile", 0},
    {"start", "refused", "The watch did not start", 1},
    {"start", "not-started", "The watch did not start", 1},
    {"stop", "stopped", "Stopped the watch", 0},
    {"stop", "idle", "No watch was running", 0},
    {"pause", "paused", "Paused the watch", 0},
    {"pause", "already-paused", "The watch was already paused", 0},
    {"pause", "idle", "No watch is running", 1},
    {"resume", "resumed", "Resumed the watch", 0},
    {"resume", "not-paused", "The watch was not paused", 0},
    {"resume", "idle", "No watch is running", 1},
};

// A start runs the watch's first pass before it answers; the others answer at once.
constexpr int kStartAnswerTimeoutMs = 60000;
constexpr int kCommandAnswerTimeoutMs = 10000;

int command_running_copy(const std::string& command, const std::string& argument = {}) {
  const std::filesystem::path data_dir = get_user_data_dir(get_app_path());
  const SingleInstance instance(data_dir, SingleInstance::AskOnly{});
  if (const std::optional<std::string> why = why_unreachable(instance, data_dir)) {
    print_line(*why);
    return 1;
  }
  const std::optional<SingleInstance::RemoteAnswer> answer = instance.send_command(
      command, argument, command == "start" ? kStartAnswerTimeoutMs : kCommandAnswerTimeoutMs);
  if (!answer) {
    print_line("The running QMRK did not answer the request to " + command);
    return 1;
  }
  if (command == "status") {
    print_line(answer->text);
    return answer->word == "watching" ? 0 : 1;
  }
  if (answer->word == "unknown-profile") {
    print_to(stderr, "qmrk: " + answer->text + ".");
    return kUsageErrorExitCode;
  }
  for (const AnswerRow& row : kAnswers) {
    if (command != row.command || answer->word != row.word) continue;
    print_line(std::string(row.message) + (answer->text.empty() ? "" : ": " + answer->text));
    return row.exit_code;
  }
  print_line("The running QMRK does not know the request to " + command +
             " (is it an older version?)");
  return 1;
}

// --start: the running copy starts the watch; without one, this start goes on with its window
// (none returned) once the profile is known to be in the settings file.
std::optional<int> start_watch_with_profile(const std::string& profile) {
  const std::filesystem::path data_dir = get_user_data_dir(get_app_path());
  if (SingleInstance(data_dir, SingleInstance::AskOnly{}).lock_names_running_copy()) {
    return command_running_copy("start", profile);
  }
  const std::filesystem::path settings_file = data_dir / "settings.json";
  const SettingsReading reading = read_settings_file(settings_file);
  if (reading.exists && !reading.object) {
    print_to(stderr, "qmrk: cannot read the profiles from " + path_to_utf8(settings_file) + ": " +
                         reading.error);
    return kUsageErrorExitCode;
  }
  const std::vector<std::string> names =
      reading.object ? profile_names(*reading.object) : std::vector<std::string>{};
  if (!is_profile_name(names, profile)) {
    print_to(stderr, "qmrk: " + unknown_profile_text(profile, names) + " in " +
                         path_to_utf8(settings_file) + ".");
    return kUsageErrorExitCode;
  }
  return std::nullopt;
}

// --export-pdf: the PDF written from the folder's captures, with the toolkit's drawing and no
// display.
int export_pdf(const CommandLine& command) {
  char program_name[] = "qmrk";
  char platform_flag[] = "-platform";
  std::string platform = platform::headless_toolkit_platform();
  char* arguments[] = {program_name, platform_flag, platform.data(), nullptr};
  int argument_count = 3;
  const QGuiApplication drawing(argument_count, arguments);
  const std::filesystem::path folder = path_from_utf8(command.export_folder);
  const std::filesystem::path out = path_from_utf8(command.export_file);
  const ui::PdfExport result = ui::export_captures_pdf(folder, out, command.overwrite);
  if (!result.ok()) {
    const bool refused = result.refused_existing;
    print_to(stderr, "qmrk: the PDF was not written: " + result.error +
                         (refused ? " (--overwrite replaces it)." : "."));
    return refused ? kUsageErrorExitCode : 1;
  }
  print_line("Exported " + std::to_string(result.pages) + (result.pages == 1 ? " page" : " pages") +
             " to " + command.export_file +
             (result.unreadable > 0
                  ? " (" + std::to_string(result.unreadable) + " unreadable pictures left out)"
                  : ""));
  return 0;
}

}  // namespace

CommandLine read_command_line(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Saves a screenshot whenever a watched part of the screen changes.");
  // Not addHelpOption: its --help-all lists the toolkit's own options, which the program does
  // not take.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Prints these options and ends."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Prints the version and ends."));
  const QCommandLineOption minimized(
      QStringLiteral("minimized"),
      QStringLiteral("Starts in the tray, or minimised where the desktop has no tray."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(minimized);
  const QCommandLineOption overwrite(
      QStringLiteral("overwrite"),
      QStringLiteral("With --export-pdf, replaces the PDF when it exists."));
  parser.addOption(overwrite);
  std::vector<QCommandLineOption> options;
  for (const OptionRow& row : kOptions) {
    options.emplace_back(QString::fromLatin1(row.name), QString::fromUtf8(row.description));
    if (row.value_name != nullptr) options.back().setValueName(QString::fromLatin1(row.value_name));
    parser.addOption(options.back());
  }
  if (!parser.parse(arguments)) return usage_error(parser.errorText());
  if (parser.isSet(help)) return printing(StartMode::print_help, parser.helpText());
  if (parser.isSet(version)) return printing(StartMode::print_version, version_text());
  CommandLine chosen;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (!parser.isSet(options[i])) continue;
    if (chosen.mode != StartMode::window) {
      return usage_error("--" + QString::fromLatin1(kOptions[i].name) +
                         " cannot be given with another option.");
    }
    chosen.mode = kOptions[i].mode;
    if (kOptions[i].value_name != nullptr) chosen.profile = parser.value(options[i]).toStdString();
  }
  // Only --export-pdf takes an argument of its own: the PDF to write.
  const QStringList positional = parser.positionalArguments();
  const qsizetype allowed = chosen.mode == StartMode::export_pdf ? 1 : 0;
  if (positional.size() > allowed) {
    return usage_error("unexpected argument '" + positional[allowed] + "'.");
  }
  if (chosen.mode == StartMode::export_pdf) {
    if (positional.isEmpty())
      return usage_error("--export-pdf needs the PDF to write after the folder.");
    chosen.export_folder = chosen.profile;
    chosen.profile.clear();
    chosen.export_file = positional.front().toStdString();
  }
  chosen.overwrite = parser.isSet(overwrite);
  if (chosen.overwrite && chosen.mode != StartMode::export_pdf) {
    return usage_error("--overwrite is only for --export-pdf.");
  }
  chosen.minimized = parser.isSet(minimized);
  if (chosen.minimized && chosen.mode != StartMode::window && chosen.mode != StartMode::start) {
    return usage_error("--minimized is only for a start with the window (alone or with --start).");
  }
  if (chosen.mode == StartMode::start && chosen.profile.empty()) {
    return usage_error("--start needs the name of a profile.");
  }
  return chosen;
}

std::optional<int> run_command_line(int argc, char** argv, StartOptions& start) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (arguments.isEmpty()) arguments << QStringLiteral("qmrk");
  if (arguments.size() == 1) return std::nullopt;
  // No display is needed for any of this: a core application, for the help's text and the
  // channel to the running copy.
  // Its one argument is the name the help's usage line shows, whatever path started it.
  char program_name[] = "qmrk";
  char* only_the_name[] = {program_name, nullptr};
  int one_argument = 1;
  std::optional<QCoreApplication> reading;
  reading.emplace(one_argument, only_the_name);
  const CommandLine command = read_command_line(arguments);
  switch (command.mode) {
    case StartMode::export_pdf:
      // It draws: the core application makes way for one that can.
      reading.reset();
      return export_pdf(command);
    case StartMode::window:
      start.minimized = command.minimized;
      return std::nullopt;
    case StartMode::start: {
      const std::optional<int> exit_code = start_watch_with_profile(command.profile);
      if (!exit_code) start = {command.profile, command.minimized};
      return exit_code;
    }
    case StartMode::stop:
      return command_running_copy("stop");
    case StartMode::pause:
      return command_running_copy("pause");
    case StartMode::resume:
      return command_running_copy("resume");
    case StartMode::status:
      return command_running_copy("status");
    case StartMode::print_help:
    case StartMode::print_version:
      print_to(stdout, command.text);
      return 0;
    case StartMode::usage_error:
      print_to(stderr, command.text);
      return kUsageErrorExitCode;
    case StartMode::single_shot:
      return request_single_shot();
  }
  return std::nullopt;
}

}  // namespace qmrk
