#include "core/log_file.h"

#include <QDateTime>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/paths.h"

namespace qmrk {
namespace fs = std::filesystem;

namespace {

void refuse_unless_regular_or_missing(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link is refused even when it leads to a regular
  // file.
  const fs::file_status status = fs::symlink_status(path, error);
  // A missing file may be reported with an error code too, and it is no failure here: opening
  // creates it.
  if (error && status.type() != fs::file_type::not_found) {
    throw std::runtime_error("cannot inspect " + path_to_utf8(path) + ": " + error.message());
  }
  if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular) {
    throw std::runtime_error(path_to_utf8(path) + " is not a regular file");
  }
}

}  // namespace

RotatingLogFile::RotatingLogFile(fs::path path, std::uintmax_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {
  open();
}

fs::path RotatingLogFile::previous_path() const {
  fs::path previous = path_;
  previous += ".1";
  return previous;
}

void RotatingLogFile::open() {
  refuse_unless_regular_or_missing(path_);
  out_.open(path_, std::ios::binary | std::ios::app);
  if (!out_) throw std::runtime_error("cannot open " + path_to_utf8(path_) + " for writing");
  std::error_code error;
  // The file may hold lines from an earlier run, and they count towards the limit.
  const std::uintmax_t size = fs::file_size(path_, error);
  size_ = error ? 0 : size;
}

void RotatingLogFile::rotate() {
  // Closed before the rename, since Windows may refuse to rename an open file.
  out_.close();
  const fs::path previous = previous_path();
  refuse_unless_regular_or_missing(previous);
  std::error_code error;
  // An existing previous file is replaced, so one older file is kept at most.
  fs::rename(path_, previous, error);
  if (error) {
    throw std::runtime_error("cannot rename " + path_to_utf8(path_) + " to " +
                             path_to_utf8(previous) + ": " + error.message());
  }
  open();
}

void RotatingLogFile::append_timestamp(std::string& text,
                                       std::chrono::system_clock::time_point time) {
  // The lines logged together share their time.
  if (time == stamp_time_ && !stamp_.empty()) {
    text += stamp_;
    return;
  }
  const std::int64_t milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // Rounded down, also before the epoch: the milliseconds stay 0 to 999.
  const std::int64_t second =
      milliseconds >= 0 ? milliseconds / 1000 : -((999 - milliseconds) / 1000);
  if (second != stamped_second_ || stamped_text_.empty()) {
    // Offsets from UTC and their changes come in whole seconds, so the text of a second
    // holds for every millisecond in it.
    stamped_text_ = QDateTime::fromMSecsSinceEpoch(second * 1000)
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                        .toStdString();
    stamped_second_ = second;
  }
  // For -1 ms the second is -1, and the fraction is -1 + 1000 = 999.
  const auto fraction = static_cast<int>(milliseconds - second * 1000);
  stamp_ = stamped_text_;
  stamp_ += '.';
  // Three digits with leading zeros: 7 ms becomes ".007".
  stamp_ += static_cast<char>('0' + fraction / 100);
  stamp_ += static_cast<char>('0' + fraction / 10 % 10);
  stamp_ += static_cast<char>('0' + fraction % 10);
  stamp_time_ = time;
  text += stamp_;
}

void RotatingLogFile::put(std::string_view text) {
  if (text.empty()) return;
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing hands the text to the system now and lets the check below see a failed write.
  out_.flush();
  if (!out_) throw std::runtime_error("cannot write to " + path_to_utf8(path_));
  size_ += text.size();
}

void RotatingLogFile::write(const LogRecord& record) { write_all({&record, 1}); }

bool RotatingLogFile::already_kept(std::span<const LogRecord> records) {
  const auto repeats = [](const LogRecord& record) { return record.repeats; };
  if (records.empty() || !std::all_of(records.begin(), records.end(), repeats)) return false;
  const auto time = records.front().time;
  // A wall clock set back keeps the block too.
  const bool recent = kept_time_ && time >= *kept_time_ && time - *kept_time_ < kKeepRepeatEvery;
  const auto same_line = [](const LogRecord& record, const std::string& kept) {
    return record.follows_clock || record.text == kept;
  };
  if (recent && std::equal(records.begin(), records.end(), kept_block_.begin(), kept_block_.end(),
                           same_line)) {
    return true;
  }
  // The texts' buffers are kept from block to block.
  kept_block_.resize(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) kept_block_[i].assign(records[i].text);
  kept_time_ = time;
  return false;
}

void RotatingLogFile::write_all(std::span<const LogRecord> records) {
  if (already_kept(records)) return;
  pending_.clear();
  for (const LogRecord& record : records) {
    const std::size_t line_start = pending_.size();
    append_timestamp(pending_, record.time);
    pending_ += ' ';
    pending_ += level_name(record.level);
    pending_ += ' ';
    pending_ += record.text;
    pending_ += '\n';
    // The lines before this one go into the file as it is; this one would take it past the
    // limit, so it begins the next.
    if (size_ + line_start > 0 && size_ + pending_.size() > max_bytes_) {
      put(std::string_view(pending_).substr(0, line_start));
      pending_.erase(0, line_start);
      rotate();
    }
  }
  put(pending_);
}

}  // namespace qmrk
