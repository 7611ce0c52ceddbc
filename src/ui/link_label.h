#pragma once

#include <QLabel>
#include <functional>

namespace qmrk {

// A label that acts as a link: blue text, the pointing-hand cursor, and a left click runs
// on_click.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  LinkLabel(const QString& text, std::function<void()> on_click, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::function<void()> on_click_;
};

}  // namespace qmrk
