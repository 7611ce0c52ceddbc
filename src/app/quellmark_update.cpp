// The background update check and the About dialog.
#include "app/quellmark.h"
#include "ui/about_dialog.h"
#include "ui/main_window.h"
#include "ui/update_dialog.h"
#include "ui/url_opener.h"
#include "update/update_checker.h"
#include "update/version.h"
#include "update/version_document.h"

namespace qmrk {

// An opener put into the services wins over the system's browser. Both dialogs below get theirs
// from here, so one replacement catches the links of either.
std::function<void(const std::string&)> Quellmark::url_opener() const {
  if (services_.open_url) return services_.open_url;
  return open_in_browser;
}

void Quellmark::check_for_updates() {
  // Only the version endpoint can be replaced through the services; the default download address
  // is always the built-in one. A repeated call destroys the previous checker here.
  update_checker_ = std::make_unique<UpdateChecker>(
      services_.update_url.empty() ? std::string(kUpdateCheckUrl) : services_.update_url,
      std::string(kDefaultDownloadUrl), services_.update_ca_file);
  update_checker_->start([this](const UpdateInfo& info) {
    _show_update_dialog(info.version, info.download_url, info.release_notes);
  });
}

bool Quellmark::_is_newer_version(const std::string& latest, const std::string& current) {
  return is_newer_version(latest, current);
}

void Quellmark::_show_update_dialog(const std::string& version, const std::string& download_url,
                                    const std::string& release_notes) {
  // The answer of the check arrives through a callback, and without a main window it is dropped.
  if (!root_) return;
  show_update_dialog(root_, version, download_url, release_notes, url_opener());
}

void Quellmark::show_about() {
  if (!root_) return;
  show_about_dialog(root_, url_opener());
}

}  // namespace qmrk
