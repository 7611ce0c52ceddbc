#include "core/paths.h"

#include <QFile>
#include <QString>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "platform/process_info.h"

namespace qmrk {
namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view text) {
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

// Writes and removes ".test". The name itself is removed first (one left by a run that ended
// inside the probe, or a link someone put there: never what a link points to; a folder there
// stays, and fails the probe), then the file
// is created anew, never opened through a link, and removed whatever happened, so nothing
// stays behind, not even on a full disk.
void probe_writable(const fs::path& dir) {
  const fs::path probe = dir / ".test";
  std::error_code ignored;
  if (fs::symlink_status(probe, ignored).type() != fs::file_type::directory) {
    fs::remove(probe, ignored);
  }
  QFile out(QString::fromStdString(path_to_utf8(probe)));
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    throw std::runtime_error("cannot write " + path_to_utf8(probe) + ": " +
                             out.errorString().toStdString());
  }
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

fs::path get_user_data_dir(const fs::path& app_dir) {
  fs::path per_user;
  try {
    per_user = path_from_utf8(platform::per_user_data_dir());
  } catch (const std::exception&) {
    // Left empty: creating it fails below, which takes the working-directory road.
  }
  return get_user_data_dir(app_dir, per_user, data_layout_of(app_dir));
}

fs::path get_user_data_dir(const fs::path& app_dir, const fs::path& per_user_dir,
                           DataLayout layout) {
  try {
    fs::path data_dir;
    if (layout == DataLayout::per_user) {
      data_dir = make_per_user_dir(per_user_dir);
    } else {
      data_dir = app_dir / "data";
      fs::create_directories(data_dir);
      try {
        probe_writable(data_dir);
      } catch (const std::exception& error) {
        log_warning(std::string("Warning: Cannot write to data directory: ") + error.what());
        data_dir = make_per_user_dir(per_user_dir);
      }
    }
    print_line("Using data directory: " + path_to_utf8(data_dir));
    return data_dir;
  } catch (const std::exception& error) {
    log_error(std::string("Error getting data directory: ") + error.what());
    fs::path fallback = fs::current_path() / "data";
    std::error_code ignored;
    fs::create_directories(fallback, ignored);
    return fallback;
  }
}

DataPaths resolve_data_paths(const std::optional<fs::path>& app_dir,
                             const std::optional<fs::path>& per_user_dir) {
  DataPaths paths;
  paths.app_dir = app_dir ? *app_dir : get_app_path();
  paths.data_dir =
      per_user_dir ? get_user_data_dir(paths.app_dir, *per_user_dir, data_layout_of(paths.app_dir))
                   : get_user_data_dir(paths.app_dir);
  paths.settings_file = paths.data_dir / "settings.json";
  print_line("Application directory: " + path_to_utf8(paths.app_dir));
  print_line("User data directory: " + path_to_utf8(paths.data_dir));
  print_line("Settings file: " + path_to_utf8(paths.settings_file));
  return paths;
}

}  // namespace qmrk
