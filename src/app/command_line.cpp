#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <vector>

#include "app/single_instance.h"
#include "core/version.h"

namespace qmrk {
namespace {

// Every option the program takes beside --help and --version, one row each: a new option is
// a new row here and a case where its mode is acted on.
struct OptionRow {
  const char* name;
  const char* description;
  StartMode mode;
};

constexpr OptionRow kOptions[] = {
    {"single-shot",
     "Asks the QMRK already running on this user's data folder to take a single shot, and ends "
     "(for a shortcut of the desktop's own).",
     StartMode::single_shot},
};

constexpr int kUsageErrorExitCode = 2;

QString version_text() {
  return QStringLiteral("Quellmark (QMRK) ") +
         QString::fromUtf8(kAppVersion.data(), static_cast<qsizetype>(kAppVersion.size()));
}

CommandLine usage_error(const QString& reason) {
  return {StartMode::usage_error,
          ("qmrk: " + reason + "\nTry 'qmrk --help' for the options.").toStdString()};
}

void print_to(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stream);
  std::fflush(stream);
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
  parser.addOption(help);
  parser.addOption(version);
  std::vector<QCommandLineOption> options;
  for (const OptionRow& row : kOptions) {
    options.emplace_back(QString::fromLatin1(row.name), QString::fromUtf8(row.description));
    parser.addOption(options.back());
  }
  if (!parser.parse(arguments)) return usage_error(parser.errorText());
  if (parser.isSet(help)) return {StartMode::print_help, parser.helpText().toStdString()};
  if (parser.isSet(version)) return {StartMode::print_version, version_text().toStdString()};
  if (!parser.positionalArguments().isEmpty()) {
    return usage_error("unexpected argument '" + parser.positionalArguments().front() + "'.");
  }
  CommandLine chosen;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (!parser.isSet(options[i])) continue;
    if (chosen.mode != StartMode::window) {
      return usage_error("--" + QString::fromLatin1(kOptions[i].name) +
                         " cannot be given with another option.");
    }
    chosen.mode = kOptions[i].mode;
  }
  return chosen;
}

std::optional<int> run_command_line(int argc, char** argv) {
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
  QCoreApplication reading(one_argument, only_the_name);
  const CommandLine command = read_command_line(arguments);
  switch (command.mode) {
    case StartMode::window:
      return std::nullopt;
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
