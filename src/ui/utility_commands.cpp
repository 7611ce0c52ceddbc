#include "ui/utility_commands.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProgressDialog>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/identity.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/host_name.h"
#include "ui/about_dialog.h"
#include "ui/capture_pdf.h"
#include "ui/update_dialog.h"

namespace qmrk::ui {

// Both fallback lambdas capture this, so the object must stay at its address while they can run.
// An opener failure found later arrives through the callback given to folder_opening_.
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
  // The chooser returns an empty string when cancelled, and the old save path then stays.
  if (!folder.isEmpty()) form_.save_path_var.set(folder.toStdString());
}

void UtilityCommands::open_images_folder() {
  const std::string& folder = form_.save_path_var.get();
  if (folder.empty()) {
    dialogs_.warning("Warning", "Please select a save path first.");
    return;
  }
  std::error_code ignored;
  // With an error code the check does not throw; a path that cannot be examined gives false and is
  // reported as missing.
  if (!std::filesystem::exists(path_from_utf8(folder), ignored)) {
    dialogs_.warning("Warning", "The save folder does not exist.");
    return;
  }
  try {
    // Only what the opener throws during this call is caught here.
    open_folder_(folder);
  } catch (const std::exception& error) {
    dialogs_.error("Error", std::string("Could not open folder: ") + error.what());
  }
}

void UtilityCommands::export_captures_pdf() {
  const std::string& folder = form_.save_path_var.get();
  if (folder.empty()) {
    dialogs_.warning("Warning", "Please select a save path first.");
    return;
  }
  // Said before the chooser, which would otherwise ask for a file name for nothing.
  if (const std::optional<std::string> problem = ui::nothing_to_export(path_from_utf8(folder))) {
    dialogs_.error("Error", "Failed to export the PDF: " + *problem);
    return;
  }
  const QString suggested =
      QString::fromStdString(path_to_utf8(path_from_utf8(folder) / "captures.pdf"));
  const QString chosen = QFileDialog::getSaveFileName(&main_window_, "Export Captures as PDF",
                                                      suggested, "PDF files (*.pdf)");
  if (chosen.isEmpty()) return;
  const std::filesystem::path out = path_from_utf8(chosen.toStdString());
  std::error_code ignored;
  // The chooser asked before it let an existing file be chosen.
  export_captures_pdf_to(out, std::filesystem::exists(out, ignored));
}

void UtilityCommands::export_captures_pdf_to(const std::filesystem::path& out, bool replace) {
  const std::string& folder = form_.save_path_var.get();
  if (folder.empty()) {
    dialogs_.warning("Warning", "Please select a save path first.");
    return;
  }
  QProgressDialog progress("Exporting captures to PDF\u2026", "Cancel", 0, 1, &main_window_);
  progress.setObjectName("export_pdf_progress");
  progress.setAccessibleName("Exporting captures to PDF");
  progress.setWindowTitle("Export Captures as PDF");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  const PdfExport result = ui::export_captures_pdf(path_from_utf8(folder), out, replace,
                                                   [&progress](int done, int total) {
                                                     progress.setMaximum(total);
                                                     progress.setValue(done);
                                                     QCoreApplication::processEvents();
                                                     return !progress.wasCanceled();
                                                   });
  progress.reset();
  if (result.cancelled) {
    print_line("PDF export cancelled: nothing written");
    return;
  }
  if (!result.ok()) {
    log_error("PDF export failed: " + result.error);
    dialogs_.error("Error", "Failed to export the PDF: " + result.error);
    return;
  }
  const std::string written = "Exported " + std::to_string(result.pages) +
                              (result.pages == 1 ? " page" : " pages") + " to " + path_to_utf8(out);
  print_line(written);
  dialogs_.information("Export Captures as PDF",
                       written + (result.unreadable > 0 ? " (" + std::to_string(result.unreadable) +
                                                              " unreadable pictures left out)."
                                                        : "."));
}

void UtilityCommands::open_last_capture(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  std::error_code ignored;
  // A folder now standing at that path fails this test too, since only a regular file is accepted.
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

// An empty name and an exception both fall through to the last line, so callers always get text
// they can show.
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
    // When the lookup fails, the word "Unknown" is what gets copied.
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

void UtilityCommands::show_about() {
  show_about_dialog(&main_window_, open_url_, log_file_path(), about_notes_);
}

void UtilityCommands::show_update_dialog(const std::string& version,
                                         const std::string& download_url,
                                         const std::string& release_notes) {
  // The qualifier is needed: inside this member the plain name finds the member itself, which
  // takes three arguments. The returned pointer is dropped because the dialog deletes itself when
  // closed.
  qmrk::show_update_dialog(&main_window_, version, download_url, release_notes, open_url_);
}

}  // namespace qmrk::ui
