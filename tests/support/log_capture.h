#pragma once

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"

namespace qmrk::testing {

// Collects the log lines written while it lives, in order; the console still shows them.
class LogCapture final : public LogSink {
 public:
  LogCapture() { add_log_sink(*this); }
  ~LogCapture() override { remove_log_sink(*this); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    std::string text;
    LogLevel level;
    bool error_stream;
  };

  void write(const LogRecord& record) override {
    const std::lock_guard lock(mutex_);
    records_.push_back({std::string(record.text), record.level, record.error_stream});
  }

  std::vector<Line> records() const {
    const std::lock_guard lock(mutex_);
    return records_;
  }
  // What the console showed on standard output (or, with error_stream, on standard error):
  // every line followed by a line break.
  std::string text(bool error_stream = false) const {
    const std::lock_guard lock(mutex_);
    std::string text;
    for (const Line& line : records_) {
      if (line.error_stream == error_stream) text += line.text + '\n';
    }
    return text;
  }
  // The same as lines: a logged text that holds line breaks is several.
  std::vector<std::string> lines(bool error_stream = false) const {
    std::vector<std::string> lines;
    std::istringstream console(text(error_stream));
    for (std::string line; std::getline(console, line);) lines.push_back(line);
    return lines;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> records_;
};

}  // namespace qmrk::testing
