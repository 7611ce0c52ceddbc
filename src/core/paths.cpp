#include "core/paths.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "platform/process_info.h"

namespace qmrk {
namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view text) {
  // A char8_t string makes the path constructor read the bytes as UTF-8 on every platform; plain
  // char would be read in the native narrow encoding.
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path get_app_path() {
  try {
    return path_from_utf8(platform::executable_path()).parent_path();
  } catch (const std::exception& error) {
    log_error(std::string("Error getting application path: ") + error.what());
    return fs::current_path();
  }
}

namespace {

// Writes "test" into `out`, opened already, and removes it whatever happened.
void write_and_remove_probe(QFileDevice& out, const fs::path& probe) {
  const bool written = out.write("test", 4) == 4 && out.flush();
  const std::string reason = out.errorString().toStdString();
  out.close();
  std::error_code removed;
  fs::remove(probe, removed);
  if (!written) throw std::runtime_error("cannot write " + path_to_utf8(probe) + ": " + reason);
  if (removed) {
    throw std::runtime_error("cannot delete " + path_to_utf8(probe) + ": " + removed.message());
  }
}

}  // namespace

// Writes and removes ".test". The name itself is removed first (one left by a run that ended
// inside the probe, or a link someone put there: never what a link points to; a folder there
// stays, and fails the probe), then the file is created anew, never opened through a link, and
// removed whatever happened, so nothing stays behind, not even on a full disk. Another start
// may probe the same folder at the same moment (a start at login while a script asks
// `--status`) and have the name: when it cannot be made, the probe is made again with a name
// no other has, and only when that fails too is the folder unwritable.
void probe_writable(const fs::path& dir) {
  const fs::path probe = dir / ".test";
  std::error_code ignored;
  if (fs::symlink_status(probe, ignored).type() != fs::file_type::directory) {
    fs::remove(probe, ignored);
  }
  QFile out(QString::fromStdString(path_to_utf8(probe)));
  if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    write_and_remove_probe(out, probe);
    return;
  }
  const std::string why = out.errorString().toStdString();
  // Refused for a folder there, which stays; anything else may have been another probe, whose
  // file can be gone again by now.
  if (fs::symlink_status(probe, ignored).type() != fs::file_type::directory) {
    QTemporaryFile own(QString::fromStdString(path_to_utf8(dir / ".test-XXXXXX")));
    own.setAutoRemove(false);
    if (own.open()) {
      write_and_remove_probe(own, path_from_utf8(own.fileName().toStdString()));
      return;
    }
  }
  throw std::runtime_error("cannot write " + path_to_utf8(probe) + ": " + why);
}

namespace {

fs::path make_per_user_dir(const fs::path& per_user_dir) {
  if (per_user_dir.empty()) throw std::runtime_error("no per-user directory is known");
  fs::create_directories(per_user_dir);
  return per_user_dir;
}

}  // namespace

DataLayout configured_data_layout() {
  return QMRK_INSTALLED_LAYOUT ? DataLayout::per_user : DataLayout::beside_executable;
}

DataLayout data_layout_of(const fs::path& app_dir) {
  if (platform::is_installed_copy(path_to_utf8(app_dir))) return DataLayout::per_user;
  return configured_data_layout();
}

namespace {

fs::path platform_per_user_dir() {
  try {
    return path_from_utf8(platform::per_user_data_dir());
  } catch (const std::exception&) {
    // None: creating it fails, which takes the working-directory road.
    return {};
  }
}

}  // namespace

fs::path get_user_data_dir(const fs::path& app_dir) {
  return get_user_data_dir(app_dir, platform_per_user_dir(), data_layout_of(app_dir));
}

namespace {

// The data directory and, when it is not the one the layout names, why and which that was.
struct DataDirChoice {
  fs::path dir;
  fs::path passed_over;
  std::string why;
};

DataDirChoice choose_data_dir(const fs::path& app_dir, const fs::path& per_user_dir,
                              DataLayout layout) {
  DataDirChoice choice;
  try {
    if (layout == DataLayout::per_user) {
      choice.passed_over = per_user_dir;
      choice.dir = make_per_user_dir(per_user_dir);
      choice.passed_over.clear();
    } else {
      choice.passed_over = app_dir / "data";
      fs::create_directories(choice.passed_over);
      try {
        probe_writable(choice.passed_over);
        choice.dir = std::move(choice.passed_over);
        choice.passed_over.clear();
      } catch (const std::exception& error) {
        log_warning(std::string("Warning: Cannot write to data directory: ") + error.what());
        choice.why = error.what();
        choice.dir = make_per_user_dir(per_user_dir);
      }
    }
    print_line("Using data directory: " + path_to_utf8(choice.dir));
    return choice;
  } catch (const std::exception& error) {
    log_error(std::string("Error getting data directory: ") + error.what());
    choice.why = error.what();
    choice.dir = fs::current_path() / "data";
    std::error_code ignored;
    fs::create_directories(choice.dir, ignored);
    return choice;
  }
}

// Copies the settings file `from` to `to`, which is missing: written whole or not at all.
void copy_settings_file(const fs::path& from, const fs::path& to) {
  QFile in(QString::fromStdString(path_to_utf8(from)));
  if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(in.errorString().toStdString());
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) throw std::runtime_error(in.errorString().toStdString());
  QSaveFile out(QString::fromStdString(path_to_utf8(to)));
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    throw std::runtime_error(out.errorString().toStdString());
  }
}

// What the run tells of its settings when its data directory is not the usual one, whose
// settings file the user's edits went to until now: copied over when the directory used has
// none, so that nothing the user made is missing, or named when it has its own.
std::string settings_note(const fs::path& passed_over, const fs::path& settings_file) {
  const fs::path usual = passed_over / "settings.json";
  std::error_code error;
  if (passed_over.empty() || passed_over == settings_file.parent_path() ||
      !fs::is_regular_file(usual, error)) {
    return "";
  }
  if (fs::exists(fs::symlink_status(settings_file, error))) {
    return " with the settings kept there, not those of " + path_to_utf8(usual);
  }
  try {
    copy_settings_file(usual, settings_file);
    return " with a copy of the settings of " + path_to_utf8(usual);
  } catch (const std::exception& failure) {
    return " without the settings of " + path_to_utf8(usual) + ", which could not be copied (" +
           failure.what() + ")";
  }
}

}  // namespace

fs::path get_user_data_dir(const fs::path& app_dir, const fs::path& per_user_dir,
                           DataLayout layout) {
  return choose_data_dir(app_dir, per_user_dir, layout).dir;
}

DataPaths resolve_data_paths(const std::optional<fs::path>& app_dir,
                             const std::optional<fs::path>& per_user_dir) {
  DataPaths paths;
  paths.app_dir = app_dir ? *app_dir : get_app_path();
  const DataDirChoice choice =
      choose_data_dir(paths.app_dir, per_user_dir ? *per_user_dir : platform_per_user_dir(),
                      data_layout_of(paths.app_dir));
  paths.data_dir = choice.dir;
  paths.settings_file = paths.data_dir / "settings.json";
  if (!choice.why.empty()) {
    // Which folder first, the reason last: the status line is cut where the window ends.
    paths.notice = "This run keeps its data in " + path_to_utf8(paths.data_dir) +
                   settings_note(choice.passed_over, paths.settings_file) + " (" + choice.why + ")";
    log_warning(paths.notice);
  }
  print_line("Application directory: " + path_to_utf8(paths.app_dir));
  print_line("User data directory: " + path_to_utf8(paths.data_dir));
  print_line("Settings file: " + path_to_utf8(paths.settings_file));
  return paths;
}

}  // namespace qmrk
