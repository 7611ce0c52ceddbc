#include "frames.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTextDocument>
#include <QTextStream>
#include <random>
#include <stdexcept>

namespace qmrk::bench {
namespace {

const char* const kPhotograph = "/usr/share/backgrounds/Bridge_by_Sander_Klootwijk.jpg";

QImage photograph(int width, int height) {
  QImage photo(kPhotograph);
  if (photo.isNull()) {
    throw std::runtime_error(std::string("cannot read the photograph ") + kPhotograph +
                             " (scripts/setup installs lomiri-wallpapers-16.04)");
  }
  return photo.scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
      .copy(0, 0, width, height)
      .convertToFormat(QImage::Format_RGB888);
}

// Lines a shell prints: a long listing, then a build's log, from what this machine holds.
QStringList shell_lines() {
  QStringList lines;
  const QDir bin("/usr/bin");
  int count = 0;
  for (const QFileInfo& file : bin.entryInfoList(QDir::Files, QDir::Name)) {
    lines << QString("-rwxr-xr-x 1 root root %1 %2 %3")
                 .arg(file.size(), 9)
                 .arg("Dec 24  2026")
                 .arg(file.fileName());
    if (++count == 300) break;
  }
  QFile licence("/usr/share/common-licenses/GPL-3");
  if (licence.open(QIODevice::ReadOnly)) {
    QTextStream in(&licence);
    while (!in.atEnd()) lines << in.readLine();
  }
  return lines;
}

void draw_terminal(QPainter& painter, const QRect& area, bool dark) {
  painter.fillRect(area, dark ? QColor("#300a24") : QColor("#fdf6e3"));
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(std::max(10, area.height() / 60));
  painter.setFont(font);
  const QFontMetrics metrics(font);
  static const QStringList lines = shell_lines();
  const QColor colours[] = {dark ? QColor("#eeeeec") : QColor("#586e75"), QColor("#4e9a06"),
                            QColor("#3465a4"), QColor("#c4a000")};
  painter.save();
  painter.setClipRect(area);
  int line = dark ? 0 : 400;
  for (int y = area.top() + metrics.ascent() + 4; y < area.bottom(); y += metrics.height()) {
    const QString& text = lines[line++ % lines.size()];
    painter.setPen(colours[(line / 7) % 4]);
    if (line % 23 == 0) {
      painter.setPen(QColor("#8ae234"));
      painter.drawText(area.left() + 6, y, "user@debian:~/src/qmrk$ ls -l /usr/bin");
    } else {
      painter.drawText(area.left() + 6, y, text);
    }
  }
  painter.restore();
}

void draw_page(QPainter& painter, const QRect& area, const QImage& picture) {
  painter.fillRect(area, Qt::white);
  QTextDocument page;
  page.setTextWidth(area.width() - 80);
  QFont font("DejaVu Sans");
  font.setPixelSize(std::max(10, area.height() / 55));
  page.setDefaultFont(font);
  page.addResource(QTextDocument::ImageResource, QUrl("picture"),
                   picture.scaledToWidth(area.width() / 3, Qt::SmoothTransformation));
  QString html = "<h1>Watching a screen for changes</h1>";
  QFile licence("/usr/share/common-licenses/GPL-3");
  QString text;
  if (licence.open(QIODevice::ReadOnly)) text = QString::fromUtf8(licence.readAll());
  const QStringList paragraphs = text.split("\n\n", Qt::SkipEmptyParts);
  for (int i = 0; i < paragraphs.size() && i < 40; ++i) {
    if (i == 2) html += "<p><img src=\"picture\" style=\"float: right\">";
    if (i % 9 == 4) html += "<h2>" + paragraphs[i].left(40).toHtmlEscaped() + "</h2>";
    if (i == 6) {
      html += "<table border=1 cellpadding=4><tr><th>Screen</th><th>Passes</th><th>Saved</th></tr>";
      for (int row = 0; row < 6; ++row) {
        html += QString("<tr><td>%1x%2</td><td>%3</td><td>%4</td></tr>")
                    .arg(1920 + row * 320)
                    .arg(1080 + row * 180)
                    .arg(row * 1234 + 17)
                    .arg(row * 3 + 1);
      }
      html += "</table>";
    }
    html += "<p>" + QString(paragraphs[i]).replace('\n', ' ').toHtmlEscaped() + "</p>";
  }
  page.setHtml(html);
  painter.save();
  painter.translate(area.left() + 40, area.top() + 20);
  page.drawContents(&painter, QRectF(0, 0, area.width() - 80, area.height() - 20));
  painter.restore();
}

// A window with a title bar around what `draw` paints.
template <typename Draw>
void draw_window(QPainter& painter, const QRect& frame, const QString& title, Draw draw) {
  const int bar = std::max(20, frame.height() / 30);
  painter.fillRect(frame.adjusted(4, 4, 4, 4), QColor(0, 0, 0, 60));  // its shadow
  painter.fillRect(frame.left(), frame.top(), frame.width(), bar, QColor("#dedede"));
  QFont font("DejaVu Sans");
  font.setPixelSize(bar * 6 / 10);
  painter.setFont(font);
  painter.setPen(QColor("#2e3436"));
  painter.drawText(QRect(frame.left(), frame.top(), frame.width(), bar), Qt::AlignCenter, title);
  draw(QRect(frame.left(), frame.top() + bar, frame.width(), frame.height() - bar));
}

QImage noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  std::mt19937 random(3);
  for (int y = 0; y < height; ++y) {
    auto* row = image.scanLine(y);
    for (int x = 0; x < width * 3; ++x) row[x] = static_cast<std::uint8_t>(random());
  }
  return image;
}

}  // namespace

std::vector<std::string> frame_names() { return {"terminal", "photo", "page", "desktop", "noise"}; }

QImage make_frame(const std::string& name, int width, int height) {
  if (name == "noise") return noise(width, height);
  if (name == "photo") return photograph(width, height);
  QImage image(width, height, QImage::Format_RGB888);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (name == "terminal") {
    draw_terminal(painter, QRect(0, 0, width / 2, height), true);
    draw_terminal(painter, QRect(width / 2, 0, width - width / 2, height), false);
  } else if (name == "page") {
    draw_page(painter, QRect(0, 0, width, height), photograph(width, height));
  } else if (name == "desktop") {
    painter.drawImage(0, 0, photograph(width, height));
    draw_window(painter, QRect(width / 30, height / 20, width * 9 / 20, height * 8 / 10),
                "user@debian: ~/src/qmrk",
                [&](const QRect& inside) { draw_terminal(painter, inside, true); });
    draw_window(painter, QRect(width / 2, height / 12, width * 9 / 20, height * 8 / 10),
                "Watching a screen for changes", [&](const QRect& inside) {
                  draw_page(painter, inside, photograph(width, height));
                });
  } else {
    throw std::runtime_error("no frame " + name);
  }
  painter.end();
  return image;
}

}  // namespace qmrk::bench
