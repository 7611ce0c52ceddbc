#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qmrk {

// Paths cross the program as UTF-8 text; these convert without the locale's help.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The directory that holds the running executable; the working directory (with a printed
// line) when that cannot be determined.
std::filesystem::path get_app_path();

// The data directory: the application directory's "data" when it can be written, else the
// per-user directory, else the working directory's "data". Prints the lines of each road.
// per_user_dir is where the per-user fallback lives (from the platform layer by default).
std::filesystem::path get_user_data_dir(const std::filesystem::path& app_dir);
std::filesystem::path get_user_data_dir(const std::filesystem::path& app_dir,
                                        const std::filesystem::path& per_user_dir);

}  // namespace qmrk
