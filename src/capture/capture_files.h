#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "capture/png_encoder.h"
#include "platform/file_publish.h"
#include "platform/screen_grab.h"

namespace qmrk::capture {

// "capture_" followed by the local time as %Y%m%d_%H%M%S: capture_20250302_140509.
std::string capture_time_stem(const std::tm& local);

// The file names tried for a stem, in order: stem + ".png", then stem + "-1.png",
// stem + "-2.png", ... (attempt 0, 1, 2, ...).
std::string numbered_file_name(std::string_view stem, int attempt);

// Saves `bytes` in `folder` under the first free name of numbered_file_name(stem, ...), never
// replacing a file. The bytes go to a hidden temporary file in the same folder first, are
// flushed to the disk and only then get their name, so a name never shows a partial file.
// Returns the path written. Throws std::runtime_error naming the folder when it cannot be
// written.
std::filesystem::path save_new_file(const std::filesystem::path& folder, std::string_view stem,
                                    std::span<const std::uint8_t> bytes);
// The same with the file's bytes in pieces, written as they lie.
std::filesystem::path save_new_file(const std::filesystem::path& folder, std::string_view stem,
                                    platform::BytePieces pieces);

// Removes the hidden temporary files of save_new_file that a run killed while saving left in
// `folder` (".capture_<name>.png.tmp", ".capture_<name>.png.<n>.tmp"): regular files of those
// names last written more than a minute before `now`. A save in progress renames its file
// within moments, so another program's save into the same folder is never touched. Prints a
// line for each file removed and returns how many; never throws.
int remove_stale_temporaries(const std::filesystem::path& folder,
                             std::filesystem::file_time_type now);

// The picture encoded by `encoder` and saved by save_new_file.
std::filesystem::path save_png(const std::filesystem::path& folder, std::string_view stem,
                               const platform::RgbImage& image, PngEncoder& encoder);
// The same with an encoder for this picture alone.
std::filesystem::path save_png(const std::filesystem::path& folder, std::string_view stem,
                               const platform::RgbImage& image);

}  // namespace qmrk::capture
