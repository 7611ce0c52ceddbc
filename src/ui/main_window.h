#pragma once

#include <QLabel>
#include <QMainWindow>
#include <functional>

#include "ui/link_label.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace qmrk::ui {

class CharWidthEntry;
class Section;

class HoverLinkLabel;

// The main window: the menu bar, the three sections, the counter row and the bottom bar.
// It holds widgets only; the application object binds them to the form and operations.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Slider positions per whole sensitivity step: the slider moves in hundredths.
  static constexpr int kSliderSteps = 100;

  explicit MainWindow(QWidget* parent = nullptr);

  // The builders, called in this order by the application object.
  void create_menu();
  void create_main_frame();
  void create_settings_frame();
  void create_intermittent_frame();
  void create_bottom_frame();

  // The window's close button asks; what closing means is the application object's.
  std::function<void()> on_close_requested;

  // Menu entries.
  QAction* save_settings_action = nullptr;
  QAction* exit_action = nullptr;
  QAction* reset_capture_count_action = nullptr;
  QAction* show_areas_action = nullptr;
  QAction* open_images_folder_action = nullptr;
  QAction* new_setting_action = nullptr;
  QAction* delete_setting_action = nullptr;
  QAction* copy_machine_name_action = nullptr;
  QAction* about_action = nullptr;
  QAction* visit_website_action = nullptr;

  QWidget* main_frame = nullptr;
  Section* settings_section = nullptr;
  QComboBox* setting_combo = nullptr;
  QPushButton* new_button = nullptr;
  QPushButton* delete_button = nullptr;
  QLineEdit* save_path_entry = nullptr;
  QPushButton* browse_button = nullptr;
  QLineEdit* screenshot_area_entry = nullptr;
  QPushButton* set_screenshot_button = nullptr;
  QLineEdit* monitor_area_entry = nullptr;
  QPushButton* set_monitor_button = nullptr;
  QPushButton* same_as_screenshot_button = nullptr;
  Section* auto_capture_section = nullptr;
  QSlider* sensitivity_slider = nullptr;
  QLabel* sensitivity_label = nullptr;
  CharWidthEntry* interval_entry = nullptr;
  QCheckBox* auto_stop_check = nullptr;
  CharWidthEntry* auto_stop_minutes_entry = nullptr;
  QCheckBox* auto_close_check = nullptr;
  QLabel* countdown_label = nullptr;
  QPushButton* start_button = nullptr;
  QPushButton* stop_button = nullptr;
  QPushButton* pause_button = nullptr;
  QPushButton* single_shot_button = nullptr;
  QPushButton* show_area_button = nullptr;
  Section* intermittent_section = nullptr;
  CharWidthEntry* intermittent_seconds_entry = nullptr;
  CharWidthEntry* intermittent_minutes_entry = nullptr;
  QPushButton* start_intermittent_button = nullptr;
  QPushButton* stop_intermittent_button = nullptr;
  Section* shortcut_section = nullptr;
  QCheckBox* ctrl_check = nullptr;
  QCheckBox* alt_check = nullptr;
  QCheckBox* shift_check = nullptr;
  CharWidthEntry* key_entry = nullptr;
  QLabel* shortcut_label = nullptr;
  QLabel* captures_label = nullptr;
  QPushButton* reset_counter_button = nullptr;
  QPushButton* open_folder_button = nullptr;
  HoverLinkLabel* link_label = nullptr;
  QPushButton* scale_down_button = nullptr;
  QPushButton* scale_up_button = nullptr;
  QPushButton* save_button = nullptr;
  QPushButton* close_button = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QGridLayout* main_grid_ = nullptr;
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

}  // namespace qmrk::ui
