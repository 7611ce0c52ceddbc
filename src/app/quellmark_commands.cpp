// The small commands behind the menus and a few buttons.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <filesystem>

#include "app/quellmark.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/host_name.h"
#include "ui/main_window.h"

namespace qmrk {

namespace fs = std::filesystem;

void Quellmark::browse_save_path() {
  const QString folder = QFileDialog::getExistingDirectory(root_);
  // An empty string means the dialog was dismissed; the path chosen earlier then stays.
  if (!folder.isEmpty()) form_.save_path_var.set(folder.toStdString());
}

void Quellmark::open_images_folder() {
  const std::string& folder = form_.save_path_var.get();
  if (folder.empty()) {
    dialogs_.warning("Warning", "Please select a save path first.");
    return;
  }
  // With an error_code the check does not throw; a folder that cannot be examined counts as not
  // existing.
  std::error_code ignored;
  if (!fs::exists(path_from_utf8(folder), ignored)) {
    dialogs_.warning("Warning", "The save folder does not exist.");
    return;
  }
  try {
    // An opener supplied with the services takes precedence over folder_opening_. A std::exception
    // from either one ends in the same error box.
    if (services_.open_folder) {
      services_.open_folder(folder);
    } else {
      folder_opening_.open(folder);
    }
  } catch (const std::exception& error) {
    dialogs_.error("Error", std::string("Could not open folder: ") + error.what());
  }
}

// The result is never empty: an empty host name and a failed lookup both print a line and fall
// through to "Unknown", so callers need no check of their own.
std::string Quellmark::get_machine_name() {
  try {
    std::string name = platform::host_name();
    if (!name.empty()) return name;
    print_line("Error getting machine name: the system reports an empty host name");
  } catch (const std::exception& error) {
    print_line(std::string("Error getting machine name: ") + error.what());
  }
  return "Unknown";
}

void Quellmark::copy_machine_name_to_clipboard() {
  try {
    // A failed lookup does not stop the copy; the clipboard then receives "Unknown".
    const std::string name = get_machine_name();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(name));
    print_line("Copied machine name to clipboard: " + name);
  } catch (const std::exception& error) {
    print_line(std::string("Error copying to clipboard: ") + error.what());
  }
}

void Quellmark::visit_website() { url_opener()(QMRK_WEBSITE); }

}  // namespace qmrk
