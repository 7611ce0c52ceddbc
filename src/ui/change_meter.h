#pragma once

#include <QWidget>
#include <deque>

#include "capture/status_view.h"

class QLabel;

namespace qmrk::ui {

// The bar of the change meter: the passes of the last seconds from left to right, each a
// column as high as its change, with the threshold as a line across the middle. Columns
// above the line are coloured; passes that saved carry a green mark.
class ChangeBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::size_t kPassesShown = 60;

  explicit ChangeBar(QWidget* parent = nullptr);
  // A pass goes on the bar; it is drawn with the next show_changes().
  void add(const ChangeReading& reading);
  // Draws the bar again when its picture changed since it was last drawn.
  void show_changes();
  // The last pass's reading again, once its file is written or has failed.
  void replace_last(const ChangeReading& reading);
  const std::deque<ChangeReading>& readings() const { return readings_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::deque<ChangeReading> readings_;
  // How many readings at the end of the bar equal the last.
  std::size_t equal_at_end_ = 0;
  bool picture_changed_ = false;
};

// The live change meter of the Auto Capture section: the bar and the text of the last pass,
// "changed 0.42 % — needs more than 51 %", in colour when the change was above the threshold.
class ChangeMeter : public QWidget {
  Q_OBJECT
 public:
  explicit ChangeMeter(QWidget* parent = nullptr);
  // A pass goes on the bar, which is drawn with the next show_reading.
  void record_pass(const ChangeReading& reading);
  // The text (with the bar's accessible name and the colour) tells of this reading, and the
  // bar shows the passes recorded so far.
  void show_reading(const ChangeReading& reading, const QString& text);
  // A line below the bar and the text, named by what it says; none when empty.
  void show_hint(const QString& hint);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The text keeps one size, two lines of the longest usual reading in bold, so that neither
  // the slider beside it nor the rows below move from pass to pass.
  void fix_text_size();
  QFont widest_text_font() const;
  // Shows full_text_ on the lines there are; cut short, it is whole in the tooltip.
  void show_text();

  ChangeBar* bar_;
  QLabel* text_;
  QLabel* hint_;
  QString full_text_ = "no pass yet";
  bool shown_above_ = false;
};

}  // namespace qmrk::ui
