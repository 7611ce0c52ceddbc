#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace qmrk::platform {

// Files that appear whole or not at all: written under a temporary name, flushed to the
// disk, then given their final name without ever replacing a file already there. Failures
// throw std::system_error naming the path, with the system's error code.

// Creates `path`, which must not exist yet, writes `bytes` into it and flushes them to the
// disk before returning. False, with nothing created, when `path` already exists. On any
// other failure a file it created is removed again.
bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Gives the file `from` the name `to` (in the same folder) unless a file of that name
// exists. False, with `from` left as it was, when `to` is taken.
bool publish_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qmrk::platform
