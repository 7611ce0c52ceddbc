#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "platform/screen_grab.h"

namespace qmrk::testing {

// A fresh folder in the temporary directory, named after the running test and the process,
// removed with everything in it afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The pixels of a PNG file, read by Qt's decoder; an empty image when it cannot be read.
platform::RgbImage decode_png(const std::filesystem::path& file);

// The names of the entries of a folder.
std::set<std::string> names_in(const std::filesystem::path& folder);

}  // namespace qmrk::testing
