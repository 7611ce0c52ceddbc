#include "capture/after_capture.h"

#include <QProcessEnvironment>
#include <QStringList>

#include "core/log.h"
#include "core/paths.h"

namespace qmrk::capture {

AfterCaptureCommand::AfterCaptureCommand(const FormState& form,
                                         std::function<void(const std::string&)> on_failure)
    : form_(form), on_failure_(std::move(on_failure)) {}

AfterCaptureCommand::~AfterCaptureCommand() {
  // The program goes on by itself: it is not ended because QMRK closes.
  if (process_) {
    process_->disconnect(this);
    process_->waitForFinished(0);
  }
}

void AfterCaptureCommand::show_last_capture(const std::filesystem::path& file) {
  const std::vector<std::string>& command = form_.run_after_capture.get();
  // The status tells a new listener the last file again: that one was handled already.
  if (command.empty() || file == last_file_) return;
  last_file_ = file;
  const std::string name = path_to_utf8(file.filename());
  if (process_) {
    ++skipped_;
    print_line("Run after capture: " + program_name_ + " still runs, not started for " + name +
               " (" + std::to_string(skipped_) + " skipped so far)");
    return;
  }
  program_name_ = command.front();
  QStringList arguments;
  for (std::size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
  const QString path = QString::fromStdString(path_to_utf8(file));
  arguments << path;
  process_ = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QMRK_CAPTURE"), path);
  process_->setProcessEnvironment(environment);
  process_->setProgram(QString::fromStdString(program_name_));
  process_->setArguments(arguments);
  process_->setStandardInputFile(QProcess::nullDevice());
  connect(process_.get(), &QProcess::readyReadStandardOutput, this,
          [this] { log_output(QProcess::StandardOutput); });
  connect(process_.get(), &QProcess::readyReadStandardError, this,
          [this] { log_output(QProcess::StandardError); });
  connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      ended("cannot start " + program_name_ + ": " + process_->errorString().toStdString());
    }
  });
  connect(process_.get(), &QProcess::finished, this,
          [this](int exit_code, QProcess::ExitStatus status) {
            log_output(QProcess::StandardOutput);
            log_output(QProcess::StandardError);
            if (status == QProcess::CrashExit) {
              ended(program_name_ + " crashed");
            } else if (exit_code != 0) {
              ended(program_name_ + " ended with exit code " + std::to_string(exit_code));
            } else {
              ended({});
            }
          });
  print_line("Run after capture: starting " + program_name_ + " for " + name);
  process_->start();
}

void AfterCaptureCommand::log_output(QProcess::ProcessChannel channel) {
  if (!process_) return;
  process_->setReadChannel(channel);
  while (process_->canReadLine()) {
    print_line("Run after capture: " + program_name_ + ": " +
               process_->readLine().trimmed().toStdString());
  }
  // What is left at the end lacks its line break.
  if (process_->state() == QProcess::NotRunning && process_->bytesAvailable() > 0) {
    print_line("Run after capture: " + program_name_ + ": " +
               process_->readAll().trimmed().toStdString());
  }
}

void AfterCaptureCommand::ended(const std::string& failure) {
  // Later, not here: this runs inside the process's own signal.
  process_.release()->deleteLater();
  if (failure.empty()) {
    print_line("Run after capture: " + program_name_ + " ended");
    told_failure_.clear();
    return;
  }
  log_warning("Run after capture failed: " + failure);
  if (failure != told_failure_) {
    told_failure_ = failure;
    on_failure_("Run after capture failed: " + failure);
  }
}

}  // namespace qmrk::capture
