/*
 * Reads, replaces and backs up one file as a whole. Replacing goes through a temporary file, so
 * the old content stands until the new is complete. Both backup functions share first_free_backup,
 * which walks the names from backup_name until one can be taken, and differ only in whether they
 * copy the file or move it. System errors from the platform calls are rethrown as
 * std::runtime_error with a readable message.
 */
#include "settings/settings_file.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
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

QString qt_path(const fs::path& path) { return QString::fromStdString(path_to_utf8(path)); }

std::runtime_error file_error(const std::string& action, const fs::path& file,
                              const QString& reason) {
  return std::runtime_error("cannot " + action + " " + path_to_utf8(file) + ": " +
                            reason.toStdString());
}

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
  QSaveFile out(qt_path(file));
  if (!out.open(QIODevice::WriteOnly)) throw file_error("write", file, out.errorString());
  const qint64 size = static_cast<qint64>(bytes.size());
  // A short write counts as a failure too, not just the -1 of an error.
  if (out.write(bytes.data(), size) != size) {
    // Taken before cancelWriting(), which sets an error text of its own.
    const QString reason = out.errorString();
    out.cancelWriting();
    throw file_error("write", file, reason);
  }
  // The old file is replaced only here. A QSaveFile destroyed without a commit discards its
  // temporary file.
  if (!out.commit()) throw file_error("write", file, out.errorString());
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
