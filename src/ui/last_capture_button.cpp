/*
 * Names a new file at once and reads its picture only when a single-shot timer of 300 ms runs out.
 * Each new file restarts the timer, so files arriving faster than that put off the picture until
 * there is a pause.
 */
#include "ui/last_capture_button.h"

#include <QImageReader>
#include <QPixmap>

#include "core/log.h"
#include "core/paths.h"

namespace qmrk::ui {

namespace {
constexpr auto kLoadDelay = std::chrono::milliseconds(300);
}

LastCaptureButton::LastCaptureButton(QWidget* parent) : QToolButton(parent) {
  setObjectName("last_capture_button");
  setText("Last capture");
  setAccessibleName("Last capture");
  setToolTip("No capture yet");
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(kPreviewSize);
  setEnabled(false);
  load_delay_.setSingleShot(true);
  load_delay_.setInterval(kLoadDelay);
  connect(&load_delay_, &QTimer::timeout, this, &LastCaptureButton::load_preview);
}

void LastCaptureButton::show_file(const std::filesystem::path& file) {
  file_ = file;
  // The old icon stays until the timer fires, so it no longer counts as this file's preview.
  preview_shown_ = false;
  const QString name = QString::fromStdString(path_to_utf8(file.filename()));
  setToolTip(name);
  setAccessibleDescription(name);
  setEnabled(true);
  load_delay_.start();
}

void LastCaptureButton::load_preview() {
  QImageReader reader(QString::fromStdString(path_to_utf8(file_)));
  const QSize full = reader.size();
  // Set before read(), which then delivers the small picture: 1000 by 1000 becomes 27 by 27.
  if (full.isValid()) reader.setScaledSize(full.scaled(kPreviewSize, Qt::KeepAspectRatio));
  const QImage preview = reader.read();
  if (preview.isNull()) {
    // The file may be gone already; the button still names it.
    print_line("Cannot show a preview of " + path_to_utf8(file_) + ": " +
               reader.errorString().toStdString());
    setIcon(QIcon());
    return;
  }
  setIcon(QIcon(QPixmap::fromImage(preview)));
  preview_shown_ = true;
}

}  // namespace qmrk::ui
