#include "ui/screen_centre.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace qmrk {

void centre_on_screen(QWidget& window) {
  // The layout fixes the natural size only once it has run.
  window.ensurePolished();
  if (QLayout* layout = window.layout()) layout->activate();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  window.move(screen.x() + screen.width() / 2 - window.width() / 2,
              screen.y() + screen.height() / 2 - window.height() / 2);
}

}  // namespace qmrk
