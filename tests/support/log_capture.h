#pragma once

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"

namespace qmrk::testing {

// Collects the log lines written while it lives, in order; standard output still gets them.
class LogCapture final : public LogSink {
 public:
  LogCapture() { add_log_sink(*this); }
  ~LogCapture() override { remove_log_sink(*this); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void write(const LogRecord& record) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(record.text);
    levels_.push_back(record.level);
  }

  // The lines as a console shows them: a logged text that holds line breaks is several.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    std::istringstream console(text());
    for (std::string line; std::getline(console, line);) lines.push_back(line);
    return lines;
  }
  std::vector<LogLevel> levels() const {
    const std::lock_guard lock(mutex_);
    return levels_;
  }
  // Every line followed by a line break, as a console shows them.
  std::string text() const {
    const std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string& line : lines_) text += line + '\n';
    return text;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
    levels_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<LogLevel> levels_;
};

}  // namespace qmrk::testing
