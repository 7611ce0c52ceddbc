#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace qmrk::testing {

// The names of what a folder holds, in name order, only those ending in `extension` when one is
// given; none when the folder is missing.
inline std::vector<std::string> names_in_folder(const std::filesystem::path& folder,
                                                const std::string& extension = {}) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    if (extension.empty() || entry.path().extension() == extension) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names of a folder's PNG files in name order; none when the folder is missing.
inline std::vector<std::string> png_files(const std::filesystem::path& folder) {
  return names_in_folder(folder, ".png");
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qmrk::testing
