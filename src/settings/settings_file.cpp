#include "settings/settings_file.h"

#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "core/paths.h"
#include "platform/file_publish.h"
#include "platform/regular_file.h"

namespace qmrk {
namespace fs = std::filesystem;
namespace {

// Backups of one file that pile up past this many mean something else is wrong.
constexpr int kMaxBackupNames = 1000;

std::runtime_error copy_error(const fs::path& from, const fs::path& to, const std::string& reason) {
  return std::runtime_error("cannot copy " + path_to_utf8(from) + " to " + path_to_utf8(to) + ": " +
                            reason);
}

// The first backup name that `place` accepts; place(name) is false when the name is taken.
template <typename Place>
fs::path first_free_backup(const fs::path& file, Place&& place) {
  // Tries .bak, then .bak.1 up to .bak.999. `place` tests and takes the name in one call, so no
  // other program can take it in between. An exception from `place` is a real failure and ends the
  // search.
  for (int attempt = 0; attempt < kMaxBackupNames; ++attempt) {
    const fs::path name = backup_name(file, attempt);
    if (place(name)) return name;
  }
  throw std::runtime_error("no free backup name beside " + path_to_utf8(file) + " (" +
                           std::to_string(kMaxBackupNames) + " backups exist)");
}

}  // namespace

std::string read_file_bytes(const fs::path& file) {
  try {
    return platform::read_regular_file(file, kMaxSettingsFileBytes);
  } catch (const std::system_error& error) {
    // Passes on the text alone; the error code is dropped.
    throw std::runtime_error(error.what());
  }
}

void replace_file_atomically(const fs::path& file, std::string_view bytes) {
  // Through a link its target is replaced, beside the target, and the link stays.
  std::error_code ignored;
  const bool link = fs::symlink_status(file, ignored).type() == fs::file_type::symlink;
  std::error_code error;
  const fs::path target = link ? fs::canonical(file, error) : file;
  if (error) {
    throw std::runtime_error("cannot write " + path_to_utf8(file) + ": " + error.message());
  }
  try {
    platform::replace_file(target,
                           {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  } catch (const std::system_error& failure) {
    throw std::runtime_error("cannot write " + path_to_utf8(file) + ": " +
                             failure.code().message());
  }
}

void copy_to_new_file_keeping_times(const fs::path& from, const fs::path& to) {
  bool created = false;
  try {
    created = platform::copy_to_new_file(from, to);
  } catch (const std::system_error& error) {
    throw copy_error(from, to, error.code().message());
  } catch (const platform::NotARegularFile& error) {
    throw copy_error(from, to, error.what());
  }
  // A taken name is an error here, while copy_to_new_backup takes the same false as a sign to try
  // the next name.
  if (!created) throw copy_error(from, to, "something already stands under that name");
}

fs::path backup_name(const fs::path& file, int attempt) {
  fs::path name = file;
  // += extends the file name itself; /= would name something inside a folder called like the file.
  name += ".bak";
  if (attempt > 0) name += "." + std::to_string(attempt);
  return name;
}

fs::path copy_to_new_backup(const fs::path& file) {
  try {
    return first_free_backup(
        file, [&](const fs::path& name) { return platform::copy_to_new_file(file, name); });
  } catch (const std::system_error& error) {
    throw std::runtime_error("cannot back up " + path_to_utf8(file) + ": " + error.what());
  } catch (const platform::NotARegularFile& error) {
    throw std::runtime_error("cannot back up " + path_to_utf8(file) + ": " + error.what());
  }
}

// After success nothing stands under the old name, so a new file can be written there without
// losing the old content.
fs::path move_to_new_backup(const fs::path& file) {
  try {
    return first_free_backup(file, [&](const fs::path& name) {
      return platform::publish_without_replacing(file, name);
    });
  } catch (const std::system_error& error) {
    throw std::runtime_error("cannot move " + path_to_utf8(file) +
                             " to a backup name: " + error.what());
  }
}

}  // namespace qmrk
