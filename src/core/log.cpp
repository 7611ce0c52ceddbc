#include "core/log.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/log_file.h"
#include "core/paths.h"

namespace qmrk {
namespace {

class Console final : public LogSink {
 public:
  void write(const LogRecord& record) override { write_all({&record, 1}); }
  // Flushed once the records are written, so that a block of lines costs one write.
  void write_all(std::span<const LogRecord> records) override {
    bool to_output = false;
    bool to_error = false;
    for (const LogRecord& record : records) {
      std::FILE* const stream = record.error_stream ? stderr : stdout;
      std::fwrite(record.text.data(), 1, record.text.size(), stream);
      std::fputc('\n', stream);
      (record.error_stream ? to_error : to_output) = true;
    }
    if (to_output) std::fflush(stdout);
    if (to_error) std::fflush(stderr);
  }
};

// Owns its text, unlike LogRecord, whose view may end with the caller's string.
struct StoredRecord {
  std::chrono::system_clock::time_point time;
  LogLevel level;
  std::string text;
};

// Lines logged before the log file opens are kept for it, up to this much: enough for the
// start-up, bounded for a process that never opens one.
constexpr std::size_t kMaxEarlyBytes = 64 * 1024;

class Log {
 public:
  void write(LogLevel level, std::string_view text, bool error_stream = false) {
    const std::lock_guard lock(mutex_);
    // The time is taken under the lock, so lines are stamped in the order in which they are
    // written.
    const LogRecord record{std::chrono::system_clock::now(), level, text, error_stream};
    keep_early(record);
    deliver({&record, 1});
  }

  void write_all(LogLevel level, std::span<const std::string> lines, bool repeats = false,
                 std::span<const std::size_t> clock_lines = {}) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::system_clock::now();
    records_.clear();
    for (const std::string& line : lines) {
      const bool follows_clock =
          std::find(clock_lines.begin(), clock_lines.end(), records_.size()) != clock_lines.end();
      records_.push_back({now, level, line, false, repeats, follows_clock});
      keep_early(records_.back());
    }
    deliver(records_);
  }

  void add(LogSink& sink) {
    const std::lock_guard lock(mutex_);
    // Adding a sink twice has no effect; otherwise it would get each line twice.
    if (std::find(sinks_.begin(), sinks_.end(), &sink) == sinks_.end()) sinks_.push_back(&sink);
  }

  void remove(LogSink& sink) {
    const std::lock_guard lock(mutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), &sink), sinks_.end());
  }

  // Returns the path when the file is open; the error's description otherwise.
  std::variant<std::filesystem::path, std::string> open_file(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    try {
      auto file = std::make_unique<RotatingLogFile>(path);
      for (const StoredRecord& stored : early_) {
        file->write({stored.time, stored.level, stored.text, false});
      }
      file_ = std::move(file);
      sinks_.push_back(file_.get());
    } catch (const std::exception& error) {
      note_file_trouble(error.what());
      return std::string(error.what());
    }
    keeping_early_ = false;
    early_.clear();
    early_.shrink_to_fit();
    return file_->path();
  }

  std::optional<std::filesystem::path> file_path() {
    const std::lock_guard lock(mutex_);
    if (!file_) return std::nullopt;
    return file_->path();
  }

  void set_trouble_handler(std::function<void(const std::string&)> handler) {
    const std::lock_guard lock(mutex_);
    trouble_handler_ = std::move(handler);
    if (file_trouble_ && trouble_handler_) trouble_handler_(*file_trouble_);
  }

 private:
  void note_file_trouble(const std::string& reason) {
    if (file_trouble_) return;
    file_trouble_ = reason;
    if (trouble_handler_) trouble_handler_(reason);
  }

  void keep_early(const LogRecord& record) {
    if (!keeping_early_) return;
    early_bytes_ += record.text.size();
    // The line that passes the limit and those after it are not kept, so early_ holds an unbroken
    // beginning of the run.
    if (early_bytes_ > kMaxEarlyBytes) {
      keeping_early_ = false;
      return;
    }
    early_.push_back({record.time, record.level, std::string(record.text)});
  }

  // A sink that fails is dropped, and the others are told why once they have the records.
  void deliver(std::span<const LogRecord> records) {
    console_.write_all(records);
    std::vector<std::string> reports;
    for (std::size_t i = 0; i < sinks_.size();) {
      try {
        sinks_[i]->write_all(records);
        ++i;
      } catch (const std::exception& error) {
        LogSink* const failed = sinks_[i];
        sinks_.erase(sinks_.begin() + static_cast<std::ptrdiff_t>(i));
        reports.push_back(std::string("Error writing the log: ") + error.what());
        if (failed == file_.get()) {
          file_.reset();
          note_file_trouble(error.what());
        }
      }
    }
    for (const std::string& report : reports) {
      const LogRecord record{records.front().time, LogLevel::error, report, false};
      deliver({&record, 1});
    }
  }

  std::mutex mutex_;
  // The records of the lines being logged together, kept from block to block.
  std::vector<LogRecord> records_;
  Console console_;
  std::vector<LogSink*> sinks_;
  std::unique_ptr<RotatingLogFile> file_;
  bool keeping_early_ = true;
  std::size_t early_bytes_ = 0;
  std::vector<StoredRecord> early_;
  // Why the log file failed first, once it has.
  std::optional<std::string> file_trouble_;
  std::function<void(const std::string&)> trouble_handler_;
};

// Never destroyed: lines may still come from destructors that run at process exit.
Log& the_log() {
  // Initialising a function's static is thread-safe, so the first lines may come from several
  // threads at once.
  static Log* const log = new Log;
  return *log;
}

}  // namespace

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::info:
      return "INFO";
    case LogLevel::warning:
      return "WARNING";
    case LogLevel::error:
      return "ERROR";
  }
  // Reached only by a value that is none of the enumerators.
  return "INFO";
}

void log_line(LogLevel level, std::string_view line) { the_log().write(level, line); }
void log_lines(LogLevel level, std::span<const std::string> lines) {
  if (!lines.empty()) the_log().write_all(level, lines);
}
void log_repeating_lines(LogLevel level, std::span<const std::string> lines,
                         std::span<const std::size_t> clock_lines) {
  if (!lines.empty()) the_log().write_all(level, lines, true, clock_lines);
}
void log_error_stream(std::string_view line) { the_log().write(LogLevel::error, line, true); }

void add_log_sink(LogSink& sink) { the_log().add(sink); }
void remove_log_sink(LogSink& sink) { the_log().remove(sink); }

void open_log_file(const std::filesystem::path& folder, std::string_view name) {
  if (log_file_path()) return;
  // The error comes back as a value and is logged here, after open_file has released the mutex;
  // logging it inside would lock that mutex a second time.
  const auto opened = the_log().open_file(folder / path_from_utf8(name));
  if (const auto* path = std::get_if<std::filesystem::path>(&opened)) {
    print_line("Log file: " + path_to_utf8(*path));
  } else {
    log_error("Error opening log file: " + std::get<std::string>(opened));
  }
}

std::optional<std::filesystem::path> log_file_path() { return the_log().file_path(); }

void set_log_file_trouble_handler(std::function<void(const std::string& reason)> handler) {
  the_log().set_trouble_handler(std::move(handler));
}

void route_toolkit_messages_to_log() {
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    const LogLevel level = [type] {
      switch (type) {
        case QtDebugMsg:
          return LogLevel::debug;
        case QtInfoMsg:
          return LogLevel::info;
        case QtWarningMsg:
          return LogLevel::warning;
        case QtCriticalMsg:
        case QtFatalMsg:
          return LogLevel::error;
      }
      return LogLevel::warning;
    }();
    // A message of several lines stays several lines of the log, each marked as the toolkit's.
    for (const QString& line : message.split(QLatin1Char('\n'))) {
      log_line(level, "Qt: " + line.toStdString());
    }
  });
}

}  // namespace qmrk
