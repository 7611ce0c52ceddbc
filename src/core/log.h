#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qmrk {

// The program's one log. Every line goes to the console as it stands (standard output, the
// diagnostics a watching terminal sees), and to each sink added: the log file of the run, and in
// tests a sink that collects what an operation printed. Any thread may log; lines never interleave.
enum class LogLevel { debug, info, warning, error };

// "DEBUG", "INFO", "WARNING", "ERROR".
std::string_view level_name(LogLevel level);

struct LogRecord {
  std::chrono::system_clock::time_point time;
  LogLevel level;
  std::string_view text;  // one line, without its line break
  // The console shows it on standard error instead of standard output.
  bool error_stream = false;
  // A line of a block that comes again and again (a watch's metrics, every pass).
  bool repeats = false;
  // A line of such a block that moves on with the clock alone ("Time since last capture: "),
  // left out when two of them are compared.
  bool follows_clock = false;
};

// A destination of log lines. write is called with the log's lock held, one record at a
// time, or write_all with the records of lines logged together; neither may log itself, and
// a failure in them is their own to handle.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
  // By default one write a record, in order.
  virtual void write_all(std::span<const LogRecord> records) {
    for (const LogRecord& record : records) write(record);
  }
};

void log_line(LogLevel level, std::string_view line);
// Lines that belong together (a block of metrics), logged at once: they reach every sink
// together, and the console and the log file each write them in one go.
void log_lines(LogLevel level, std::span<const std::string> lines);
// A block that comes again and again, logged as log_lines does. The console shows every one;
// the log file keeps one only when it reads otherwise than the last one kept there (the lines
// at the indices clock_lines left out), or a minute after it, so that hours of an unchanged
// watch do not push the start of the run and its errors out of the file.
void log_repeating_lines(LogLevel level, std::span<const std::string> lines,
                         std::span<const std::size_t> clock_lines);
inline void log_debug(std::string_view line) { log_line(LogLevel::debug, line); }
inline void log_warning(std::string_view line) { log_line(LogLevel::warning, line); }
inline void log_error(std::string_view line) { log_line(LogLevel::error, line); }
// One diagnostic line of an ordinary step.
inline void print_line(std::string_view line) { log_line(LogLevel::info, line); }
// An error line that the console shows on standard error, for the failures reported on the
// diagnostic error output alone; every other sink takes it as an error line.
void log_error_stream(std::string_view line);

// Sinks are the caller's: one added must be removed before it is destroyed.
void add_log_sink(LogSink& sink);
void remove_log_sink(LogSink& sink);

// The log file of the run: opens (or continues) `name` in `folder`, which then receives every
// line of the run, those printed before it was opened included, and prints "Log file: " with
// its path. When it cannot be opened, prints why and the run goes on with standard output
// alone. A later call changes nothing.
inline constexpr std::string_view kLogFileName = "qmrk.log";
void open_log_file(const std::filesystem::path& folder, std::string_view name = kLogFileName);

// The path of the run's log file; none before open_log_file or when it could not be opened.
std::optional<std::filesystem::path> log_file_path();

// Told once a run why the log file cannot be written, when it cannot be opened or fails later
// and the run goes on with the console alone; a failure that came before is told as the
// handler is set. It is called on any thread with the log held: it must not log. An empty one
// tells no one.
void set_log_file_trouble_handler(std::function<void(const std::string& reason)> handler);

// Routes the toolkit's own messages (its warnings among them) into this log, at their level,
// each line beginning with "Qt: ".
void route_toolkit_messages_to_log();

}  // namespace qmrk
