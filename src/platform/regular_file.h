#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qmrk::platform {

// Reading and copying files that must be ordinary files. What stands under the name is
// checked on the opened file itself, before a byte is read: a FIFO, a device, a socket or a
// folder is refused, and opening never waits (a FIFO without a writer opens at once and is
// then refused). Links are followed when reading; a copy is never written through one.

// The name stands for something that is not an ordinary file, or for one that is too large.
class NotARegularFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of the file at `path` (links followed). Throws NotARegularFile when it is
// not a regular file ("... is a FIFO, not a regular file") or holds more than max_bytes, and
// std::system_error naming the path when it cannot be opened or read.
std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Copies the regular file `from` (links followed) to the new file `to`, with the same
// permissions and the same modification and access times. `to` must not exist: a name that
// is taken, by a file, a folder or a link (even a dangling one), gives false and is left as it
// is. Throws NotARegularFile for a source that is not a regular file and std::system_error
// naming the path for any other failure; a partial copy is removed again.
bool copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qmrk::platform
