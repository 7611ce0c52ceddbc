#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace qmrk {

// A log file that stays small: when the next line would take it past max_bytes, the file is
// renamed to the same name with ".1" appended (replacing the older one) and a fresh file
// begins, so the two together never hold much more than twice max_bytes. Each line is
// "yyyy-MM-dd HH:mm:ss.zzz LEVEL text" in local time, written through at once, so a run that
// ends abruptly loses nothing it logged.
class RotatingLogFile final : public LogSink {
 public:
  static constexpr std::uintmax_t kDefaultMaxBytes = 1024 * 1024;

  // Opens the file for appending, creating it when missing. Throws std::runtime_error when it
  // cannot, or when the path names anything but a regular file: the log never writes through
  // a link, into a pipe or over a folder.
  explicit RotatingLogFile(std::filesystem::path path, std::uintmax_t max_bytes = kDefaultMaxBytes);

  // Throws std::runtime_error when the line cannot be written or the file cannot be renamed.
  void write(const LogRecord& record) override;
  // The lines in one write, the file renamed between two of them where one would take it
  // past max_bytes. A block of repeating lines that reads as the last one kept (its lines
  // that follow the clock aside) is left out, unless kKeepRepeatEvery has passed since then.
  void write_all(std::span<const LogRecord> records) override;

  static constexpr std::chrono::seconds kKeepRepeatEvery{60};

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path previous_path() const;

 private:
  void open();
  // Whether records are a repeating block that the file has kept already; otherwise they
  // become the block kept.
  bool already_kept(std::span<const LogRecord> records);
  void rotate();
  void put(std::string_view text);
  // Appends "yyyy-MM-dd HH:mm:ss.zzz" in local time.
  void append_timestamp(std::string& text, std::chrono::system_clock::time_point time);

  std::filesystem::path path_;
  std::uintmax_t max_bytes_;
  std::uintmax_t size_ = 0;
  std::ofstream out_;
  // The second of the last time stamp since the epoch, and its text up to the seconds:
  // lines come many a second, and the local time of a second is costly to find.
  std::int64_t stamped_second_ = -1;
  std::string stamped_text_;
  // The whole time stamp of the last line, and its time.
  std::chrono::system_clock::time_point stamp_time_;
  std::string stamp_;
  // The last repeating block written, its lines' texts and its time.
  std::vector<std::string> kept_block_;
  std::optional<std::chrono::system_clock::time_point> kept_time_;
  // The lines of one write, its buffer kept from write to write.
  std::string pending_;
};

}  // namespace qmrk
