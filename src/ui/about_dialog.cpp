#include "ui/about_dialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/identity.h"
#include "core/paths.h"
#include "core/version.h"
#include "ui/link_label.h"
#include "ui/screen_centre.h"

namespace qmrk {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr int kDescriptionWrapWidth = 350;
constexpr int kWebsiteSpaceBelow = 20;
constexpr int kLogFilePointSize = 8;
constexpr int kLogFileSpaceAbove = 2;
constexpr int kNoteSpaceBelow = 8;
const char* const kDescription =
    "Quellmark is a tool that automatically captures screenshots when changes are detected on "
    "your screen.";
const char* const kCopyright = "Copyright \u00a9 2026 Brindlewick. All rights reserved.";

QLabel* make_label(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setAccessibleName(text);
  return label;
}

// A line that wraps at the description's width, each line centred: the fonts the user chose
// may make any of them wider than the dialog.
QLabel* make_wrapped_label(const QString& text, const char* name, QWidget* parent) {
  QLabel* label = make_label(text, name, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  label->setFixedWidth(kDescriptionWrapWidth);
  return label;
}

void add_line(QVBoxLayout& layout, QWidget* widget, int below) {
  layout.addWidget(widget, 0, Qt::AlignHCenter);
  layout.addSpacing(below);
}

// A line in small grey print below the website, which the user may select and copy.
QLabel* make_small_label(const QString& text, const char* name, QWidget* parent) {
  QLabel* label = make_label(text, name, parent);
  QFont font = label->font();
  font.setPointSize(kLogFilePointSize);
  label->setFont(font);
  label->setStyleSheet("color: #666666;");
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Where the diagnostics of this run go: the line a user reads out or copies when reporting a
// problem. A path too long for the line is shortened in its middle; the whole one is the
// tooltip, and selecting the text copies what is shown.
QLabel* make_log_file_label(const std::filesystem::path& log_file, QWidget* parent) {
  const QString path = QString::fromStdString(path_to_utf8(log_file));
  QLabel* label = make_small_label("Log file: " + path, "about_log_file_label", parent);
  const QFont font = label->font();
  label->setText(
      QFontMetrics(font).elidedText(label->text(), Qt::ElideMiddle, kDescriptionWrapWidth));
  label->setToolTip(path);
  return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* main_window, UrlOpener open_url,
                         const std::optional<std::filesystem::path>& log_file,
                         const std::vector<std::string>& notes)
    : QDialog(main_window) {
  setObjectName("about_dialog");
  setWindowTitle("About Quellmark");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(0);

  QLabel* name = make_label("Quellmark", "about_name_label", this);
  name->setStyleSheet("font-family: Arial; font-size: 14pt; font-weight: bold;");
  add_line(*layout, name, 5);
  const QString version =
      "Version " +
      QString::fromUtf8(kAppVersion.data(), static_cast<qsizetype>(kAppVersion.size()));
  add_line(*layout, make_label(version, "about_version_label", this), 20);
  add_line(*layout, make_wrapped_label(kDescription, "about_description_label", this), 20);
  add_line(*layout,
           make_wrapped_label(QString::fromUtf8(kCopyright), "about_copyright_label", this), 20);

  const std::string website(kWebsite);
  auto* website_row = new QHBoxLayout;
  website_row->setSpacing(0);
  website_row->addWidget(make_label("Website: ", "about_website_caption", this));
  auto* link = new LinkLabel(
      QString::fromStdString(website),
      [open_url = std::move(open_url), website] { open_url(website); }, this);
  link->setObjectName("about_website_link");
  link->setAccessibleName(link->text());
  website_row->addWidget(link);
  layout->addLayout(website_row);
  layout->setAlignment(website_row, Qt::AlignHCenter);
  // The small lines take the room below the website line: every other line keeps its place,
  // and the dialog its size.
  std::vector<QLabel*> small_lines;
  if (log_file) small_lines.push_back(make_log_file_label(*log_file, this));
  for (const std::string& note : notes) {
    QLabel* line = make_small_label(QString::fromStdString(note), "about_note_label", this);
    // On two lines after the colon: a wrap of its own could break inside the command it
    // names. What is read aloud stays one sentence.
    QString shown = line->text();
    const qsizetype colon = shown.indexOf(QLatin1String(": "));
    if (colon >= 0) shown.replace(colon, 2, QLatin1String(":\n"));
    line->setText(shown);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    line->setFixedWidth(kDescriptionWrapWidth);
    small_lines.push_back(line);
  }
  int room_left = kWebsiteSpaceBelow;
  for (QLabel* line : small_lines) {
    layout->addSpacing(kLogFileSpaceAbove);
    add_line(*layout, line, 0);
    const int height =
        line->wordWrap() ? line->heightForWidth(kDescriptionWrapWidth) : line->sizeHint().height();
    room_left -= kLogFileSpaceAbove + height;
  }
  // A note keeps a little room from the button below it.
  layout->addSpacing(std::max(notes.empty() ? 0 : kNoteSpaceBelow, room_left));

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("about_ok_button");
  ok->setAccessibleName("OK");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  add_line(*layout, ok, 10);
  layout->addStretch(1);
  // 400 x 300, or as much more as the fonts need to show every line whole.
  const QSize least = layout->totalMinimumSize();
  const int width = std::max(kWidth, least.width());
  const int height =
      layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : least.height();
  setFixedSize(width, std::max(kHeight, height));
}

void show_about_dialog(QWidget* main_window, UrlOpener open_url,
                       const std::optional<std::filesystem::path>& log_file,
                       const std::vector<std::string>& notes) {
  // Parented to the main window, which could go while the dialog waits; so held by a guard.
  const QPointer<AboutDialog> dialog =
      new AboutDialog(main_window, std::move(open_url), log_file, notes);
  dialog->setWindowModality(Qt::ApplicationModal);
  centre_on_screen(*dialog);
  dialog->exec();
  delete dialog.data();
}

}  // namespace qmrk
