#include "capture/folder_limits.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>
#include <tuple>

#include "core/log.h"
#include "core/paths.h"

namespace qmrk::capture {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

struct CaptureFile {
  std::filesystem::path path;
  std::filesystem::file_time_type written;
  std::uintmax_t bytes = 0;
};

// This program's captures in the folder, oldest first, `newest` left out.
std::vector<CaptureFile> captures_in(const std::filesystem::path& folder,
                                     const std::filesystem::path& newest) {
  std::vector<CaptureFile> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (!is_capture_file_name(path_to_utf8(path.filename()))) continue;
    if (path.filename() == newest.filename()) continue;
    std::error_code status_error;
    // The entry itself, not what a link points at: a link is never a capture of ours.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, status_error))) {
      continue;
    }
    CaptureFile file{path, std::filesystem::last_write_time(path, status_error),
                     std::filesystem::file_size(path, status_error)};
    if (!status_error) files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const CaptureFile& a, const CaptureFile& b) {
    return std::tie(a.written, a.path) < std::tie(b.written, b.path);
  });
  return files;
}

}  // namespace

bool is_capture_file_name(std::string_view name) {
  constexpr std::string_view prefix = "capture_";
  constexpr std::string_view suffix = ".png";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // %Y%m%d_%H%M%S_
  if (rest.size() < 16 || !all_digits(rest.substr(0, 8)) || rest[8] != '_' ||
      !all_digits(rest.substr(9, 6)) || rest[15] != '_') {
    return false;
  }
  rest.remove_prefix(16);
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    if (!all_digits(rest.substr(dash + 1))) return false;
    rest = rest.substr(0, dash);
  }
  return rest == "single" || all_digits(rest);
}

std::vector<std::string> keep_within_limits(const std::filesystem::path& folder,
                                            const FolderLimits& limits,
                                            const std::filesystem::path& newest,
                                            std::filesystem::file_time_type now) {
  std::vector<std::string> removed;
  if (!limits.any()) return removed;
  std::vector<CaptureFile> files = captures_in(folder, newest);
  std::error_code error;
  std::uintmax_t total = std::filesystem::file_size(newest, error);
  if (error) total = 0;
  for (const CaptureFile& file : files) total += file.bytes;
  // The new file counts as one of the captures the folder keeps.
  std::size_t count = files.size() + 1;
  const auto max_bytes = static_cast<std::uintmax_t>(limits.max_megabytes) * 1024 * 1024;
  const auto oldest_kept = now - std::chrono::hours(24) * limits.max_age_days;
  for (const CaptureFile& file : files) {
    std::string why;
    if (limits.max_captures > 0 && count > static_cast<std::size_t>(limits.max_captures)) {
      why = "at most " + std::to_string(limits.max_captures) + " captures";
    } else if (limits.max_megabytes > 0 && total > max_bytes) {
      why = "at most " + std::to_string(limits.max_megabytes) + " MB of captures";
    } else if (limits.max_age_days > 0 && file.written < oldest_kept) {
      why = "captures younger than " + std::to_string(limits.max_age_days) + " days";
    } else {
      break;  // the rest are newer still, and within every limit
    }
    const std::string name = path_to_utf8(file.path.filename());
    if (!std::filesystem::remove(file.path, error) || error) {
      log_warning("Could not remove the old capture " + name + ": " +
                  (error ? error.message() : std::string("it was gone")));
      continue;
    }
    print_line("Removed the old capture " + name + " (the folder keeps " + why + ")");
    removed.push_back(name);
    --count;
    total -= std::min(total, file.bytes);
  }
  return removed;
}

CaptureFolderKeeper::CaptureFolderKeeper(
    const FormState& form, std::function<bool(const std::string&)> stop_watch,
    std::function<std::uintmax_t(const std::filesystem::path&)> free_bytes)
    : form_(form), stop_watch_(std::move(stop_watch)), free_bytes_(std::move(free_bytes)) {
  if (!free_bytes_) {
    free_bytes_ = [](const std::filesystem::path& folder) {
      std::error_code error;
      const std::filesystem::space_info space = std::filesystem::space(folder, error);
      return error ? static_cast<std::uintmax_t>(-1) : space.available;
    };
  }
}

void CaptureFolderKeeper::show_last_capture(const std::filesystem::path& file) {
  // The status tells a new listener the last file again: that one was kept already.
  if (file == last_kept_) return;
  last_kept_ = file;
  const FolderLimits limits{form_.max_captures.get(), form_.max_megabytes.get(),
                            form_.max_age_days.get()};
  keep_within_limits(file.parent_path(), limits, file,
                     std::filesystem::file_time_type::clock::now());
  if (form_.stop_when_disk_low.get() && free_bytes_(file.parent_path()) < kLeastFreeBytes) {
    if (stop_watch_("less than 200 MB free"))
      log_warning("less than 200 MB free: the watch stopped");
  }
}

}  // namespace qmrk::capture
