#include "settings/settings_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <stdexcept>
#include <system_error>

#include "core/paths.h"

namespace qmrk {
namespace fs = std::filesystem;
namespace {

QString qt_path(const fs::path& path) { return QString::fromStdString(path_to_utf8(path)); }

std::runtime_error file_error(const std::string& action, const fs::path& file,
                              const QString& reason) {
  return std::runtime_error("cannot " + action + " " + path_to_utf8(file) + ": " +
                            reason.toStdString());
}

}  // namespace

std::string read_file_bytes(const fs::path& file) {
  QFile in(qt_path(file));
  if (!in.open(QIODevice::ReadOnly)) throw file_error("open", file, in.errorString());
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) throw file_error("read", file, in.errorString());
  return bytes.toStdString();
}

void replace_file_atomically(const fs::path& file, std::string_view bytes) {
  QSaveFile out(qt_path(file));
  if (!out.open(QIODevice::WriteOnly)) throw file_error("write", file, out.errorString());
  const qint64 size = static_cast<qint64>(bytes.size());
  if (out.write(bytes.data(), size) != size) {
    const QString reason = out.errorString();
    out.cancelWriting();
    throw file_error("write", file, reason);
  }
  if (!out.commit()) throw file_error("write", file, out.errorString());
}

void copy_file_keeping_times(const fs::path& from, const fs::path& to) {
  try {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::last_write_time(to, fs::last_write_time(from));
  } catch (const fs::filesystem_error& error) {
    throw std::runtime_error("cannot copy " + path_to_utf8(from) + " to " + path_to_utf8(to) +
                             ": " + error.code().message());
  }
  // The access time is a courtesy: the copy is complete without it.
  const QDateTime accessed = QFileInfo(qt_path(from)).lastRead();
  QFile copy(qt_path(to));
  if (accessed.isValid() && copy.open(QIODevice::ReadWrite)) {
    copy.setFileTime(accessed, QFileDevice::FileAccessTime);
  }
}

}  // namespace qmrk
