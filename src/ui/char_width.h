#pragma once

#include <QLineEdit>
#include <QPushButton>

namespace qmrk::ui {

// Widths given in characters of the widget's own font, so they follow the font pass.
class CharWidthEntry : public QLineEdit {
  Q_OBJECT
 public:
  CharWidthEntry(int characters, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  int characters_;
};

class CharWidthButton : public QPushButton {
  Q_OBJECT
 public:
  CharWidthButton(const QString& text, int characters, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  int characters_;
};

}  // namespace qmrk::ui
