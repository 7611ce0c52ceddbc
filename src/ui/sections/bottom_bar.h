#pragma once

#include <QFont>
#include <QWidget>
#include <filesystem>

#include "ui/link_label.h"

class QLabel;
class QPushButton;

namespace qmrk::ui {

class LastCaptureButton;

// The counter row: "Captures: <count>" in Arial 22 bold, "Reset Counter", "Open Folder", and
// at its right end the preview of the last capture.
class CounterRow : public QWidget {
  Q_OBJECT
 public:
  explicit CounterRow(QWidget* parent);
  void set_capture_count(int count);
  void show_last_capture(const std::filesystem::path& file);

 signals:
  void reset_count_requested();
  void open_folder_requested();
  void open_last_capture_requested();

 private:
  QLabel* captures_label_;
  QPushButton* reset_counter_button_;
  QPushButton* open_folder_button_;
  LastCaptureButton* last_capture_button_;
};

// The clickable maker's name of the bottom bar: a link in Arial 30, underlined while the
// pointer is over it, whatever the font scale.
class HoverLinkLabel : public qmrk::LinkLabel {
  Q_OBJECT
 public:
  HoverLinkLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// The fonts the link label shows, whatever the font scale.
QFont link_font(bool underlined);

// The bottom bar: the maker's name as a link, a gap that takes the spare width, "-" and "+"
// for the font scale, "Save" and "Close".
class BottomBar : public QWidget {
  Q_OBJECT
 public:
  explicit BottomBar(QWidget* parent);

 signals:
  void visit_website_requested();
  void scale_requested(double scale_change);
  void save_setting_requested();
  void close_requested();

 private:
  HoverLinkLabel* link_label_;
  QPushButton* scale_down_button_;
  QPushButton* scale_up_button_;
  QPushButton* save_button_;
  QPushButton* close_button_;
};

}  // namespace qmrk::ui
