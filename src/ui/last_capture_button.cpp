#include "ui/last_capture_button.h"

#include <QEvent>
#include <QImageReader>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <algorithm>

#include "core/log.h"
#include "core/paths.h"

namespace qmrk::ui {

namespace {
constexpr auto kLoadDelay = std::chrono::milliseconds(300);
}

LastCaptureButton::LastCaptureButton(QWidget* parent) : QToolButton(parent) {
  setObjectName("last_capture_button");
  setText("Last Capture");
  setAccessibleName("Last Capture");
  setToolTip("No capture yet");
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(kPreviewSize);
  setEnabled(false);
  load_delay_.setSingleShot(true);
  load_delay_.setInterval(kLoadDelay);
  connect(&load_delay_, &QTimer::timeout, this, &LastCaptureButton::load_preview);
}

QSize LastCaptureButton::sizeHint() const {
  QSize hint = QToolButton::sizeHint();
  if (!icon().isNull()) return hint;
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const int contents_height =
      std::max(iconSize().height(), fontMetrics().size(Qt::TextShowMnemonic, text()).height());
  const QSize with_preview = style()->sizeFromContents(QStyle::CT_ToolButton, &option,
                                                       QSize(hint.width(), contents_height), this);
  hint.setHeight(std::max(hint.height(), with_preview.height()));
  return hint;
}

void LastCaptureButton::show_file(const std::filesystem::path& file) {
  file_ = file;
  preview_shown_ = false;
  preview_pending_ = true;
  const QString name = QString::fromStdString(path_to_utf8(file.filename()));
  setToolTip(name);
  setAccessibleDescription(name);
  setEnabled(true);
  load_delay_.start();
}

bool LastCaptureButton::window_shown() const {
  const QWidget* top = window();
  return top->isVisible() && !top->isMinimized();
}

bool LastCaptureButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_window_ &&
      (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show) &&
      preview_pending_ && !load_delay_.isActive()) {
    // After the window's own handling, when it knows its new state.
    QTimer::singleShot(0, this, [this] {
      if (preview_pending_ && !load_delay_.isActive()) load_preview();
    });
  }
  return QToolButton::eventFilter(watched, event);
}

void LastCaptureButton::load_preview() {
  if (!preview_pending_) return;
  if (!window_shown()) {
    // Made when the window comes back: nobody sees it before.
    if (watched_window_ != window()) {
      if (watched_window_ != nullptr) watched_window_->removeEventFilter(this);
      watched_window_ = window();
      watched_window_->installEventFilter(this);
    }
    return;
  }
  preview_pending_ = false;
  QImage preview = picture_source_ ? picture_source_(kPreviewSize) : QImage();
  if (preview.isNull()) {
    ++previews_read_;
    QImageReader reader(QString::fromStdString(path_to_utf8(file_)));
    const QSize full = reader.size();
    if (full.isValid()) reader.setScaledSize(full.scaled(kPreviewSize, Qt::KeepAspectRatio));
    preview = reader.read();
    if (preview.isNull()) {
      // The file may be gone already; the button still names it.
      print_line("Cannot show a preview of " + path_to_utf8(file_) + ": " +
                 reader.errorString().toStdString());
      setIcon(QIcon());
      return;
    }
  }
  setIcon(QIcon(QPixmap::fromImage(preview)));
  preview_shown_ = true;
}

}  // namespace qmrk::ui
