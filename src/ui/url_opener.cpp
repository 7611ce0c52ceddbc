/*
 * Hands an address to the desktop's URL handler and logs an error when that reports failure.
 */
#include "ui/url_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "core/log.h"

namespace qmrk {

void open_in_browser(const std::string& url) {
  if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode))) {
    log_error("Error opening web address: " + url);
  }
}

}  // namespace qmrk
