#include "ui/utility_commands.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/identity.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/host_name.h"
#include "ui/about_dialog.h"
#include "ui/update_dialog.h"

namespace qmrk::ui {

UtilityCommands::UtilityCommands(FormState& form, Dialogs& dialogs, QWidget& main_window,
                                 Timers& timers, UrlOpener open_url, FolderOpener open_folder)
    : form_(form),
      dialogs_(dialogs),
      main_window_(main_window),
      open_url_(open_url ? std::move(open_url) : UrlOpener(open_in_browser)),
      folder_opening_(timers,
                      [this](const std::string& reason) {
                        dialogs_.error("Error", "Could not open folder: " + reason);
                      }),
      open_folder_(open_folder ? std::move(open_folder)
                               : FolderOpener([this](const std::string& folder) {
                                   folder_opening_.open(folder);
                                 })) {}

void UtilityCommands::browse_save_path() {
  const QString folder = QFileDialog::getExistingDirectory(&main_window_);
  if (!folder.isEmpty()) form_.save_path_var.set(folder.toStdString());
}

void UtilityCommands::open_images_folder() {
  const std::string& folder = form_.save_path_var.get();
  if (folder.empty()) {
    dialogs_.warning("Warning", "Please select a save path first.");
    return;
  }
  std::error_code ignored;
  if (!std::filesystem::exists(path_from_utf8(folder), ignored)) {
    dialogs_.warning("Warning", "The save folder does not exist.");
    return;
  }
  try {
    open_folder_(folder);
  } catch (const std::exception& error) {
    dialogs_.error("Error", std::string("Could not open folder: ") + error.what());
  }
}

void UtilityCommands::open_last_capture(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(*file, ignored)) {
    dialogs_.warning("Warning", "The last capture is no longer there: " + path_to_utf8(*file));
    return;
  }
  try {
    open_folder_(path_to_utf8(*file));
  } catch (const std::exception& error) {
    dialogs_.error("Error", std::string("Could not open the last capture: ") + error.what());
  }
}

std::string UtilityCommands::get_machine_name() {
  try {
    std::string name = platform::host_name();
    if (!name.empty()) return name;
    log_error("Error getting machine name: the system reports an empty host name");
  } catch (const std::exception& error) {
    log_error(std::string("Error getting machine name: ") + error.what());
  }
  return "Unknown";
}

void UtilityCommands::copy_machine_name_to_clipboard() {
  try {
    const std::string name = get_machine_name();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(name));
    print_line("Copied machine name to clipboard: " + name);
  } catch (const std::exception& error) {
    log_error(std::string("Error copying to clipboard: ") + error.what());
  }
}

void UtilityCommands::visit_website() { open_url_(std::string(kWebsite)); }

void UtilityCommands::show_about() { show_about_dialog(&main_window_, open_url_); }

void UtilityCommands::show_update_dialog(const std::string& version,
                                         const std::string& download_url,
                                         const std::string& release_notes) {
  qmrk::show_update_dialog(&main_window_, version, download_url, release_notes, open_url_);
}

}  // namespace qmrk::ui
