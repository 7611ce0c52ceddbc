#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/status_view.h"
#include "core/form_state.h"

namespace qmrk::capture {

// How much of the save folder a profile's captures may take; 0: no limit of that kind.
struct FolderLimits {
  int max_captures = 0;
  int max_megabytes = 0;
  int max_age_days = 0;
  bool any() const { return max_captures > 0 || max_megabytes > 0 || max_age_days > 0; }
};

// Whether this program gives files such a name: "capture_" + %Y%m%d_%H%M%S + "_" + a counter
// or "single", with the "-1", "-2", ... of a name that was taken, + ".png".
bool is_capture_file_name(std::string_view name);

// Removes the oldest (by modification time) of this program's captures in `folder` until it
// is within the limits: only regular files (never a link or a folder) with a name of
// is_capture_file_name, never `newest`, the file just saved. Prints a line for each file
// removed and each that could not be; returns the names removed. Never throws.
std::vector<std::string> keep_within_limits(const std::filesystem::path& folder,
                                            const FolderLimits& limits,
                                            const std::filesystem::path& newest,
                                            std::filesystem::file_time_type now);

// What stops a watch on a nearly full disk: less than this much free in the save folder.
inline constexpr std::uintmax_t kLeastFreeBytes = 200ull * 1024 * 1024;

// After each saved capture (a pass's or a single shot's): the profile's limits kept in the
// file's folder, and with "stop when the disk is nearly full" the watch stopped by
// stop_watch(reason) once less than 200 MB are free there (it says whether a watch ran).
class CaptureFolderKeeper : public StatusListener {
 public:
  CaptureFolderKeeper(const FormState& form, std::function<bool(const std::string&)> stop_watch,
                      std::function<std::uintmax_t(const std::filesystem::path&)> free_bytes = {});
  void show_last_capture(const std::filesystem::path& file) override;
  bool shows_status() const override { return false; }

 private:
  const FormState& form_;
  std::function<bool(const std::string&)> stop_watch_;
  std::function<std::uintmax_t(const std::filesystem::path&)> free_bytes_;
  std::filesystem::path last_kept_;
};

}  // namespace qmrk::capture
