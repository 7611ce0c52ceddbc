#pragma once

#include <QDialog>
#include <string>

#include "ui/url_opener.h"

namespace qmrk {

// True for an absolute https address with a host; the only kind the update dialog opens.
bool is_https_address(const std::string& url);

// The offer of a newer release: a non-modal, fixed-size dialog owned by (and kept above) the
// main window, which stays usable meanwhile. It deletes itself when closed.
class UpdateDialog : public QDialog {
  Q_OBJECT

 public:
  // version and release_notes are shown as received, as plain text; no notes line when the
  // notes are empty. Whatever they hold, the dialog fits the screen: the version is shown on
  // one line and elided when long, and notes taller than the screen allows scroll. "Download
  // Update" hands download_url to open_url, but only an https address (anything else is refused
  // with a printed line); then the dialog closes.
  UpdateDialog(QWidget* main_window, const std::string& version, const std::string& download_url,
               const std::string& release_notes, UrlOpener open_url);

 private:
  void download_update();

  std::string download_url_;
  UrlOpener open_url_;
};

// Builds the dialog, shows it and centres it on the screen; returns it (it lives until
// closed).
UpdateDialog* show_update_dialog(QWidget* main_window, const std::string& version,
                                 const std::string& download_url, const std::string& release_notes,
                                 UrlOpener open_url = open_in_browser);

}  // namespace qmrk
