/*
 * Puts a window's icon in place, either from a file looked up under the application directory or
 * from the embedded images, and turns a std::exception raised on the way into a printed line, so
 * that the caller carries on with the window as it is.
 */
#include "ui/window_icon.h"

#include <QDir>
#include <QIcon>
#include <QWidget>
#include <exception>
#include <string>

#include "core/log.h"
#include "core/paths.h"

namespace qmrk {
namespace fs = std::filesystem;

namespace {

// Every size the build embedded (one PNG each); each file gives its own size.
QIcon built_in_icon() {
  QIcon icon;
  const QDir icons(":/icons");
  for (const QString& name : icons.entryList({"quellmark-*.png"}, QDir::Files)) {
    icon.addFile(icons.filePath(name));
  }
  return icon;
}

}  // namespace

void set_window_icon(QWidget& window, const fs::path& app_dir, std::string_view icon_file) {
  try {
    if (icon_file.empty()) {
      window.setWindowIcon(built_in_icon());
      return;
    }
    const fs::path icon = app_dir / path_from_utf8(icon_file);
    // A missing file only costs a message, and the icon set before stays; the overload used here
    // throws on a file system error, which ends in the catch below.
    if (fs::exists(icon)) {
      window.setWindowIcon(QIcon(QString::fromStdString(path_to_utf8(icon))));
    } else {
      print_line("Icon file not found at: " + path_to_utf8(icon));
    }
  } catch (const std::exception& error) {
    print_line(std::string("Failed to set window icon: ") + error.what());
  }
}

}  // namespace qmrk
