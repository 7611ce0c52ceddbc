#include "ui/update_dialog.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/log.h"
#include "ui/screen_centre.h"
#include "update/version_document.h"

namespace qmrk {
namespace {

constexpr int kNotesWrapWidth = 320;

// Every piece carries its own style sheet, so that the program's wider styles do not reach in.
const char* const kFrameStyle = "QFrame#update_frame { background-color: #f0f0f0; }";
const char* const kHeadingStyle =
    "background-color: #f0f0f0; font-family: Helvetica; font-size: 16pt; font-weight: bold;";
const char* const kVersionStyle =
    "background-color: #f0f0f0; font-family: Helvetica; font-size: 10pt; color: #444444;";
const char* const kNotesStyle =
    "background-color: #f0f0f0; font-family: Helvetica; font-size: 9pt; color: #666666;";
const char* const kButtonStyle =
    "QPushButton { font-family: Helvetica; font-size: 11pt; border: 1px solid #000000;"
    " background-color: #f8f8f8; padding: 8px 10px; }"
    " QPushButton:hover, QPushButton:pressed { background-color: #e0e0e0; }";

// Adds a widget with the given space above and below it.
void add_spaced(QVBoxLayout& layout, QWidget* widget, int above, int below,
                Qt::Alignment alignment = Qt::AlignHCenter) {
  layout.addSpacing(above);
  layout.addWidget(widget, 0, alignment);
  layout.addSpacing(below);
}

QLabel* make_label(const QString& text, const char* name, const char* style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Received texts are shown as they are, never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setAccessibleName(text);
  label->setStyleSheet(style);
  return label;
}

QPushButton* make_button(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAccessibleName(text);
  button->setStyleSheet(kButtonStyle);
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoDefault(false);
  return button;
}

// Notes wrap at kNotesWrapWidth; shorter notes keep their own width.
void fit_notes_width(QLabel& notes) {
  notes.setWordWrap(true);
  notes.setAlignment(Qt::AlignHCenter);
  notes.ensurePolished();
  const QRect wrapped = QFontMetrics(notes.font())
                            .boundingRect(QRect(0, 0, kNotesWrapWidth, 1 << 20),
                                          Qt::TextWordWrap | Qt::AlignHCenter, notes.text());
  notes.setFixedWidth(std::min(wrapped.width() + 1, kNotesWrapWidth));
}

}  // namespace

bool is_https_address(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  return parsed.isValid() && parsed.scheme().compare("https", Qt::CaseInsensitive) == 0 &&
         !parsed.host().isEmpty();
}

UpdateDialog::UpdateDialog(QWidget* main_window, const std::string& version,
                           const std::string& download_url, const std::string& release_notes,
                           UrlOpener open_url)
    : QDialog(main_window), download_url_(download_url), open_url_(std::move(open_url)) {
  setObjectName("update_dialog");
  setWindowTitle("Update Available");
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* frame = new QFrame(this);
  frame->setObjectName("update_frame");
  frame->setStyleSheet(kFrameStyle);
  outer->addWidget(frame);

  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(40, 20, 40, 20);
  layout->setSpacing(0);
  add_spaced(*layout, make_label("Update Available", "update_heading", kHeadingStyle, frame), 10,
             4);
  const QString version_line =
      QString("QMRK %1 is available.  You have %2.")
          .arg(QString::fromStdString(version),
               QString::fromUtf8(kAppVersion.data(), static_cast<qsizetype>(kAppVersion.size())));
  add_spaced(*layout, make_label(version_line, "update_version_label", kVersionStyle, frame), 0, 6);
  if (!release_notes.empty()) {
    QLabel* notes =
        make_label(QString::fromStdString(release_notes), "update_notes_label", kNotesStyle, frame);
    fit_notes_width(*notes);
    add_spaced(*layout, notes, 0, 8);
  }
  auto* separator = new QFrame(frame);
  separator->setObjectName("update_separator");
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  add_spaced(*layout, separator, 0, 12, {});

  QPushButton* download = make_button("Download Update", "download_update_button", frame);
  connect(download, &QPushButton::clicked, this, [this] { download_update(); });
  add_spaced(*layout, download, 2, 2, {});
  QPushButton* later = make_button("Later", "later_button", frame);
  connect(later, &QPushButton::clicked, this, &QDialog::close);
  add_spaced(*layout, later, 2, 10, {});
}

void UpdateDialog::download_update() {
  if (is_https_address(download_url_)) {
    open_url_(download_url_);
  } else {
    log_warning("Refusing to open a download address that is not https: " + download_url_);
  }
  close();
}

UpdateDialog* show_update_dialog(QWidget* main_window, const std::string& version,
                                 const std::string& download_url, const std::string& release_notes,
                                 UrlOpener open_url) {
  auto* dialog =
      new UpdateDialog(main_window, version, download_url, release_notes, std::move(open_url));
  // Placed before it is shown, so that the window manager puts its frame there at once.
  centre_on_screen(*dialog);
  dialog->show();
  return dialog;
}

}  // namespace qmrk
