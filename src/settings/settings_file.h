#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qmrk {

// A settings file larger than this is not read: it cannot be one the program wrote, and
// reading it whole would take the memory of the machine (a link to /dev/zero never ends).
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{64} << 20;

// The whole content of a regular file of at most kMaxSettingsFileBytes, links followed. A
// FIFO, a device or a folder under the name is refused without waiting. Throws
// std::runtime_error naming the file and the reason.
std::string read_file_bytes(const std::filesystem::path& file);

// Replaces the file's whole content: the bytes go to a temporary file in the same folder, which
// is flushed to disk and then renamed over the old file, so a crash or a full disk leaves either
// the old or the new content. Throws std::runtime_error naming the file and the reason; the old
// file is then unchanged.
void replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// Copies a regular file with its modification and access times to `to`, which must not
// exist; nothing under that name (a file, a link) is ever replaced or written through.
// Throws std::runtime_error naming both files and the reason.
void copy_to_new_file_keeping_times(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// The names a backup of `file` may take, in order: file.bak, then file.bak.1, file.bak.2, ...
std::filesystem::path backup_name(const std::filesystem::path& file, int attempt);

// Copies `file` to the first of its backup names that is free, so an earlier backup is never
// replaced. Returns the backup's path. Throws std::runtime_error naming both files.
std::filesystem::path copy_to_new_backup(const std::filesystem::path& file);

// Gives `file` itself the first free backup name, for content that cannot be copied (it
// cannot be read) but must not be lost. Returns the new path. Throws std::runtime_error.
std::filesystem::path move_to_new_backup(const std::filesystem::path& file);

}  // namespace qmrk
