#include "ui/update_dialog.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/log.h"
#include "core/version.h"
#include "ui/screen_centre.h"

namespace qmrk {
namespace {

constexpr int kNotesWrapWidth = 320;
// The widest the received version may be shown; longer versions are elided.
constexpr int kVersionWidth = 240;
// Room the window manager's frame takes around the dialog, kept free of the screen's height.
constexpr int kFrameAllowance = 64;
// The notes keep at least this height when the screen is too small for them.
constexpr int kLeastNotesHeight = 48;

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

// Notes wrap at kNotesWrapWidth (shorter notes keep their own width) inside a scroll area as
// tall as they are; fit_to_screen() may make it shorter.
QScrollArea* make_notes(const QString& text, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName("update_notes_scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(
      "QScrollArea, QScrollArea > QWidget > QWidget { background-color: "
      "#f0f0f0; }");
  QLabel* notes = make_label(text, "update_notes_label", kNotesStyle, scroll);
  notes->setWordWrap(true);
  notes->setAlignment(Qt::AlignHCenter);
  notes->ensurePolished();
  const QRect wrapped = QFontMetrics(notes->font())
                            .boundingRect(QRect(0, 0, kNotesWrapWidth, 1 << 20),
                                          Qt::TextWordWrap | Qt::AlignHCenter, notes->text());
  notes->setFixedWidth(std::min(wrapped.width() + 1, kNotesWrapWidth));
  notes->setFixedHeight(notes->heightForWidth(notes->width()));
  scroll->setWidget(notes);
  scroll->setFixedSize(notes->size());
  return scroll;
}

// The version as received, elided when it would make the line wider than kVersionWidth.
QString shown_version(const std::string& version, const QFontMetrics& metrics) {
  QString text = QString::fromStdString(version);
  // One line: a break inside a hostile version would make the line as tall as it likes.
  text.replace(QRegularExpression("[\\r\\n]+"), " ");
  return metrics.elidedText(text, Qt::ElideRight, kVersionWidth);
}

// Keeps the whole dialog, buttons included, on the screen: when the notes would make it too
// tall, their scroll area gets shorter and scrolls.
void fit_to_screen(QDialog& dialog, QScrollArea* notes) {
  if (notes == nullptr) return;
  QScreen* screen = dialog.screen() != nullptr ? dialog.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  dialog.layout()->activate();
  const int room = screen->availableGeometry().height() - kFrameAllowance;
  const int excess = dialog.sizeHint().height() - room;
  if (excess <= 0) return;
  const int height = std::max(kLeastNotesHeight, notes->height() - excess);
  const int bar = notes->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, notes);
  notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  notes->setFixedSize(notes->widget()->width() + bar, height);
  // The layouts keep the sizes they computed until told that the notes changed.
  QWidget* frame = notes->parentWidget();
  frame->layout()->invalidate();
  frame->updateGeometry();
  dialog.layout()->invalidate();
  dialog.layout()->activate();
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
  QLabel* version_label = make_label("", "update_version_label", kVersionStyle, frame);
  version_label->ensurePolished();
  const QString version_line =
      QString("QMRK %1 is available.  You have %2.")
          .arg(shown_version(version, version_label->fontMetrics()),
               QString::fromUtf8(kAppVersion.data(), static_cast<qsizetype>(kAppVersion.size())));
  version_label->setText(version_line);
  version_label->setAccessibleName(version_line);
  add_spaced(*layout, version_label, 0, 6);
  QScrollArea* notes = nullptr;
  if (!release_notes.empty()) {
    notes = make_notes(QString::fromStdString(release_notes), frame);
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
  fit_to_screen(*this, notes);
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
