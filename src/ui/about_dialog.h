#pragma once

#include <QDialog>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "ui/url_opener.h"

namespace qmrk {

// "About Quellmark": name, version, a line about the tool, the copyright and a link to the
// maker's website (opened through open_url), then the path of the run's log file when there
// is one and the notes on what this desktop does not offer (no system-wide hotkey), with an
// "OK" button. 400 x 300, or larger where the fonts need more room for every line; not
// resizable.
class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  AboutDialog(QWidget* main_window, UrlOpener open_url,
              const std::optional<std::filesystem::path>& log_file = log_file_path(),
              const std::vector<std::string>& notes = {});
};

// Builds a fresh About dialog, centres it on the screen and waits, the main window taking no
// input, until it is closed ("OK" or the close button).
void show_about_dialog(QWidget* main_window, UrlOpener open_url = open_in_browser,
                       const std::optional<std::filesystem::path>& log_file = log_file_path(),
                       const std::vector<std::string>& notes = {});

}  // namespace qmrk
