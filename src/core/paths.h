#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qmrk {

// Paths cross the program as UTF-8 text; these convert without the locale's help.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The directory that holds the running executable; the working directory (with a printed
// line) when that cannot be determined.
std::filesystem::path get_app_path();

// Where a build keeps its data. A build run from its own folder keeps it beside the
// executable, so a checkout's settings stay with that checkout. An installed build lives in
// a folder of the system that is not the user's to write (and must not be written even when
// it could be, as root), so it keeps its data in the per-user directory only.
enum class DataLayout { beside_executable, per_user };

// The layout this build was configured for (QMRK_INSTALLED_LAYOUT in CMake).
DataLayout configured_data_layout();
// The layout of the copy in app_dir: per user also for a copy its installer put there (on
// Windows the same program runs installed and as a portable copy), else the configured one.
DataLayout data_layout_of(const std::filesystem::path& app_dir);

// The data directory. Beside the executable: the application directory's "data" when it can
// be written, else the per-user directory. Per user: the per-user directory. Either way the
// working directory's "data" when that fails. Prints the lines of each road. per_user_dir is
// where the per-user directory lives (from the platform layer by default).
std::filesystem::path get_user_data_dir(const std::filesystem::path& app_dir);
std::filesystem::path get_user_data_dir(const std::filesystem::path& app_dir,
                                        const std::filesystem::path& per_user_dir,
                                        DataLayout layout = configured_data_layout());

// Writes and removes the file ".test" in dir (while another start probes the folder with it, a
// file of a name of its own), never through a link, leaving nothing behind. Throws
// std::runtime_error with the system's reason when it cannot.
void probe_writable(const std::filesystem::path& dir);

// Where a run keeps its files.
struct DataPaths {
  std::filesystem::path app_dir;
  std::filesystem::path data_dir;
  std::filesystem::path settings_file;  // settings.json in the data directory
  // When the data directory is not the usual one: which it is, why, and what became of the
  // settings of the usual one, for the window to say; empty otherwise.
  std::string notice;
};

// The run's paths, with the lines "Application directory: ", "User data directory: " and
// "Settings file: ". When the usual data directory cannot be used and the one used has no
// settings file, the usual one's is copied into it. app_dir: the executable's directory where none
// is given; per_user_dir: the platform's where none is given.
DataPaths resolve_data_paths(const std::optional<std::filesystem::path>& app_dir,
                             const std::optional<std::filesystem::path>& per_user_dir);

}  // namespace qmrk
