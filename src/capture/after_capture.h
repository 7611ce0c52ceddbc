#pragma once

#include <QObject>
#include <QProcess>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/status_view.h"
#include "core/form_state.h"

namespace qmrk::capture {

// "Run after each capture": after every saved file the profile's program is started with its
// arguments and the file's path as the last one, also in the environment as QMRK_CAPTURE; no
// shell ever sees any of it. It runs beside the watch, which never waits for it; its output is
// logged line by line. One at a time: a capture saved while it still runs does not start
// another, and is counted as skipped in the log. A failure (it cannot start, a crash, an exit
// code other than 0) goes to the log and, the first of each kind in a row, to on_failure,
// which the status line shows.
class AfterCaptureCommand : public QObject, public StatusListener {
 public:
  AfterCaptureCommand(const FormState& form, std::function<void(const std::string&)> on_failure);
  ~AfterCaptureCommand() override;
  void show_last_capture(const std::filesystem::path& file) override;
  bool shows_status() const override { return false; }

  bool running() const { return process_ != nullptr; }
  int skipped() const { return skipped_; }

 private:
  void log_output(QProcess::ProcessChannel channel);
  void ended(const std::string& failure);

  const FormState& form_;
  std::function<void(const std::string&)> on_failure_;
  std::unique_ptr<QProcess> process_;
  std::string program_name_;
  std::filesystem::path last_file_;
  int skipped_ = 0;
  // The last failure told, so that the same one repeated at every capture is told once.
  std::string told_failure_;
};

}  // namespace qmrk::capture
