#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qmrk {

// The whole content of a file. Throws std::runtime_error naming the file and the reason.
std::string read_file_bytes(const std::filesystem::path& file);

// Replaces the file's whole content: the bytes go to a temporary file in the same folder, which
// is flushed to disk and then renamed over the old file, so a crash or a full disk leaves either
// the old or the new content. Throws std::runtime_error naming the file and the reason; the old
// file is then unchanged.
void replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// Copies a file with its modification and access times, replacing `to` if it exists.
// Throws std::runtime_error naming both files and the reason.
void copy_file_keeping_times(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qmrk
