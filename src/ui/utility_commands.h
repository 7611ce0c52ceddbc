#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/folder_opening.h"
#include "core/form_state.h"
#include "core/timers.h"
#include "ui/url_opener.h"

class QWidget;

namespace qmrk::ui {

// The small commands of the menus and a few buttons, and the dialogs they open over the main
// window.
class UtilityCommands {
 public:
  using FolderOpener = std::function<void(const std::string& folder)>;

  // Empty openers: the browser and the system's folder opener, which is followed on the
  // timers until it ends.
  UtilityCommands(FormState& form, Dialogs& dialogs, QWidget& main_window, Timers& timers,
                  UrlOpener open_url, FolderOpener open_folder);

  // "Browse": the folder chooser over the main window; a chosen folder becomes the save path.
  void browse_save_path();
  // "Open Folder": the save folder in the system's file manager, after checking it is set and
  // exists. Returns at once; an opener that fails later is reported when it ends.
  void open_images_folder();
  // The file saved last, with the system's viewer, through the same opener as the folder;
  // nothing when no file was saved yet.
  void open_last_capture(const std::optional<std::filesystem::path>& file);
  // File > Export Captures as PDF...: asks where (the file chooser asks before replacing a
  // file), then writes the save folder's captures there.
  void export_captures_pdf();
  // Writes the save folder's captures into `out` with a cancellable progress bar over the
  // window, then says what was written, or why nothing was, in a box. replace: the user agreed
  // to replace `out` if it exists.
  void export_captures_pdf_to(const std::filesystem::path& out, bool replace);
  // System folder openers started that have not ended yet.
  std::size_t folder_openers_running() const { return folder_opening_.running(); }
  // The host name, or "Unknown" (with a printed line) when the system gives none.
  std::string get_machine_name();
  void copy_machine_name_to_clipboard();
  void visit_website();
  void show_about();
  // A line the About dialog shows from now on, on what this desktop does not offer.
  void add_about_note(std::string note) { about_notes_.push_back(std::move(note)); }
  void show_update_dialog(const std::string& version, const std::string& download_url,
                          const std::string& release_notes);

 private:
  FormState& form_;
  Dialogs& dialogs_;
  QWidget& main_window_;
  UrlOpener open_url_;
  FolderOpening folder_opening_;
  FolderOpener open_folder_;
  std::vector<std::string> about_notes_;
};

}  // namespace qmrk::ui
