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
// The same with the bytes in pieces that follow each other in the file, written as they lie
// (a gather-write): a large file made of parts is never copied into one buffer first. Every
// write is checked as above; the pieces must stay unchanged until it returns.
using BytePieces = std::span<const std::span<const std::uint8_t>>;
bool write_new_file(const std::filesystem::path& path, BytePieces pieces);

// Gives the file `from` the name `to` (in the same folder) unless a file of that name
// exists. False, with `from` left as it was, when `to` is taken. The new name is flushed to
// the disk too. Works on file systems without hard links or an exclusive rename (some FUSE
// mounts): the name is then first reserved by creating it exclusively, and `from` renamed
// onto that reservation.
bool publish_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces the whole content of the file `path` (or creates it) so that it never holds anything
// but the old or the new content: the bytes go to a new temporary file beside it, which is
// flushed to the disk and then renamed over it; the old file's permissions are kept. Every
// step is checked: on a failure (a full disk: "No space left on device") the temporary file is
// removed, the old file is unchanged, and std::system_error names the path and the reason.
// `path` itself must not be a link (resolve it first to write through one).
void replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace qmrk::platform
