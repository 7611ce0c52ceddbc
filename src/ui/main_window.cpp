#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/char_width.h"
#include "ui/font_pass.h"
#include "ui/section.h"

namespace qmrk::ui {

namespace {

// Every control carries an object name for automation and its visible text (for an entry,
// its caption) as accessible name for screen readers.
template <typename W>
W* named(W* widget, const QString& object_name, const QString& accessible_name) {
  widget->setObjectName(object_name);
  widget->setAccessibleName(accessible_name);
  return widget;
}

QLabel* caption(const QString& text, QWidget* parent) {
  return named(new QLabel(text, parent), "caption " + text, text);
}

QPushButton* button(const QString& text, const QString& object_name, QWidget* parent) {
  return named(new QPushButton(text, parent), object_name, text);
}

QFont arial(int points, bool bold = false) { return named_font("Arial", points, bold); }

QHBoxLayout* strip(int spacing) {
  auto* layout = new QHBoxLayout();
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

QFont link_font(bool underlined) {
  QFont font = arial(30);
  font.setUnderline(underlined);
  return font;
}

HoverLinkLabel::HoverLinkLabel(const QString& text, QWidget* parent)
    : qmrk::LinkLabel(
          text, [this] { emit clicked(); }, parent) {
  setFont(link_font(false));
}

void HoverLinkLabel::enterEvent(QEnterEvent* event) {
  setFont(link_font(true));
  qmrk::LinkLabel::enterEvent(event);
}

void HoverLinkLabel::leaveEvent(QEvent* event) {
  setFont(link_font(false));
  qmrk::LinkLabel::leaveEvent(event);
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) { setObjectName("main_window"); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window is destroyed by the closing operation itself, after it has saved.
  event->ignore();
  if (on_close_requested) on_close_requested();
}

void MainWindow::create_menu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("menu_bar");
  const auto add_menu = [&](const QString& title) {
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(title + " menu");
    menu->setAccessibleName(title);
    menu->setTearOffEnabled(false);
    return menu;
  };
  const auto add_entry = [](QMenu* menu, const QString& text, const QString& object_name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(object_name);
    return action;
  };
  QMenu* file = add_menu("File");
  save_settings_action = add_entry(file, "Save Settings", "save_settings_action");
  file->addSeparator();
  exit_action = add_entry(file, "Exit", "exit_action");
  QMenu* edit = add_menu("Edit");
  reset_capture_count_action = add_entry(edit, "Reset Capture Count", "reset_capture_count_action");
  QMenu* view = add_menu("View");
  show_areas_action = add_entry(view, "Show Areas", "show_areas_action");
  open_images_folder_action = add_entry(view, "Open Images Folder", "open_images_folder_action");
  QMenu* settings = add_menu("Settings");
  new_setting_action = add_entry(settings, "New Setting", "new_setting_action");
  delete_setting_action = add_entry(settings, "Delete Setting", "delete_setting_action");
  QMenu* help = add_menu("Help");
  copy_machine_name_action = add_entry(help, "Copy Machine Name", "copy_machine_name_action");
  about_action = add_entry(help, "About", "about_action");
  visit_website_action = add_entry(help, "Visit Website", "visit_website_action");
}

void MainWindow::create_main_frame() {
  main_frame = new QWidget(this);
  main_frame->setObjectName("main_frame");
  main_grid_ = new QGridLayout(main_frame);
  main_grid_->setContentsMargins(10, 10, 10, 10);
  main_grid_->setVerticalSpacing(10);
  main_grid_->setColumnStretch(0, 1);
  main_grid_->setRowStretch(0, 1);
  setCentralWidget(main_frame);
}

void MainWindow::create_settings_frame() {
  // The regular style: every label, button, check box and entry without a font of its own,
  // for the whole process, dialogs built later included.
  QApplication::setFont(arial(12));

  settings_section = new Section("Settings", main_frame);
  main_grid_->addWidget(settings_section, 0, 0);
  QGridLayout* grid = settings_section->grid();
  grid->setColumnStretch(1, 1);

  const auto add_caption = [&](int row, const QString& text) {
    grid->addWidget(caption(text, settings_section), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
  };
  const auto add_buttons = [&](int row, std::initializer_list<QPushButton*> buttons) {
    auto* group = strip(4);
    for (QPushButton* b : buttons) group->addWidget(b);
    grid->addLayout(group, row, 2, Qt::AlignRight | Qt::AlignVCenter);
  };

  add_caption(0, "Selected Setting:");
  setting_combo = named(new QComboBox(settings_section), "setting_combo", "Selected Setting:");
  setting_combo->setEditable(false);
  setting_combo->setFont(arial(18));
  setting_combo->setStyleSheet("QComboBox { padding: 5px; }");
  set_list_font(*setting_combo, arial(12));
  grid->addWidget(setting_combo, 0, 1);
  new_button = button("New", "new_button", settings_section);
  delete_button = button("Delete", "delete_button", settings_section);
  add_buttons(0, {new_button, delete_button});

  add_caption(1, "Save Path:");
  save_path_entry = named(new QLineEdit(settings_section), "save_path_entry", "Save Path:");
  grid->addWidget(save_path_entry, 1, 1);
  browse_button = button("Browse", "browse_button", settings_section);
  grid->addWidget(browse_button, 1, 2, Qt::AlignRight);

  add_caption(2, "Screenshot Area:");
  screenshot_area_entry =
      named(new QLineEdit(settings_section), "screenshot_area_entry", "Screenshot Area:");
  screenshot_area_entry->setReadOnly(true);
  grid->addWidget(screenshot_area_entry, 2, 1);
  set_screenshot_button = button("Set", "set_screenshot_area_button", settings_section);
  grid->addWidget(set_screenshot_button, 2, 2, Qt::AlignRight);

  add_caption(3, "Monitor Area:");
  monitor_area_entry =
      named(new QLineEdit(settings_section), "monitor_area_entry", "Monitor Area:");
  monitor_area_entry->setReadOnly(true);
  grid->addWidget(monitor_area_entry, 3, 1);
  set_monitor_button = button("Set", "set_monitor_area_button", settings_section);
  same_as_screenshot_button =
      button("Same as Screenshot", "same_as_screenshot_button", settings_section);
  add_buttons(3, {set_monitor_button, same_as_screenshot_button});

  // The Auto Capture sub-section keeps its contents at their natural widths.
  auto_capture_section = new Section("Auto Capture", settings_section);
  grid->addWidget(auto_capture_section, 4, 0, 1, 3);
  grid->setRowStretch(5, 1);  // extra height shows as empty space inside Settings
  QGridLayout* auto_grid = auto_capture_section->grid();
  auto_grid->setColumnStretch(3, 1);
  const auto add_auto_caption = [&](int row, const QString& text) {
    auto_grid->addWidget(caption(text, auto_capture_section), row, 0,
                         Qt::AlignLeft | Qt::AlignVCenter);
  };

  add_auto_caption(0, "Sensitivity:");
  auto* sensitivity_strip = strip(10);
  sensitivity_slider = named(new QSlider(Qt::Horizontal, auto_capture_section),
                             "sensitivity_slider", "Sensitivity:");
  sensitivity_slider->setRange(1 * kSliderSteps, 100 * kSliderSteps);
  sensitivity_slider->setSingleStep(kSliderSteps);
  sensitivity_slider->setPageStep(10 * kSliderSteps);
  sensitivity_slider->setValue(50 * kSliderSteps);
  sensitivity_slider->setMinimumWidth(300);
  sensitivity_strip->addWidget(sensitivity_slider, 1);
  sensitivity_label = named(new QLabel("50%", auto_capture_section), "sensitivity_label", "50%");
  sensitivity_strip->addWidget(sensitivity_label);
  auto_grid->addLayout(sensitivity_strip, 0, 1, 1, 2);

  add_auto_caption(1, "Min Interval (s):");
  interval_entry =
      named(new CharWidthEntry(10, auto_capture_section), "interval_entry", "Min Interval (s):");
  auto_grid->addWidget(interval_entry, 1, 1, Qt::AlignLeft);

  add_auto_caption(2, "Auto Stop:");
  auto* auto_stop_strip = strip(10);
  auto_stop_check =
      named(new QCheckBox("Enable", auto_capture_section), "auto_stop_check", "Enable");
  auto_stop_strip->addWidget(auto_stop_check);
  auto_stop_strip->addWidget(caption("Stop after:", auto_capture_section));
  auto_stop_minutes_entry =
      named(new CharWidthEntry(5, auto_capture_section), "auto_stop_minutes_entry", "Stop after:");
  auto_stop_strip->addWidget(auto_stop_minutes_entry);
  auto_stop_strip->addWidget(caption("minutes", auto_capture_section));
  auto_close_check = named(new QCheckBox("Close QMRK on completion", auto_capture_section),
                           "auto_close_check", "Close QMRK on completion");
  auto_stop_strip->addWidget(auto_close_check);
  auto_stop_strip->addStretch(1);
  countdown_label = named(new QLabel("Time left: --:--:--", auto_capture_section),
                          "countdown_label", "Time left: --:--:--");
  countdown_label->setContentsMargins(5, 5, 5, 5);
  auto_stop_strip->addWidget(countdown_label);
  auto_grid->addLayout(auto_stop_strip, 2, 1, 1, 2);

  auto* control_strip = strip(4);
  control_strip->setContentsMargins(0, 10, 0, 10);
  start_button = button("Start", "start_button", auto_capture_section);
  stop_button = button("Stop", "stop_button", auto_capture_section);
  stop_button->setEnabled(false);
  pause_button = button("Pause", "pause_button", auto_capture_section);
  pause_button->setEnabled(false);
  single_shot_button = button("Single Shot", "single_shot_button", auto_capture_section);
  show_area_button = button("Show Area", "show_area_button", auto_capture_section);
  for (QPushButton* b :
       {start_button, stop_button, pause_button, single_shot_button, show_area_button}) {
    control_strip->addWidget(b);
  }
  control_strip->addStretch(1);
  auto_grid->addLayout(control_strip, 3, 0, 1, 3);
}

void MainWindow::create_intermittent_frame() {
  intermittent_section = new Section("Intermittent Capture", main_frame);
  main_grid_->addWidget(intermittent_section, 3, 0);
  QGridLayout* grid = intermittent_section->grid();

  auto* inputs = strip(4);
  inputs->setContentsMargins(5, 5, 5, 5);
  inputs->addWidget(caption("Every", intermittent_section));
  intermittent_seconds_entry =
      named(new CharWidthEntry(5, intermittent_section), "intermittent_seconds_entry", "Every");
  inputs->addWidget(intermittent_seconds_entry);
  inputs->addWidget(caption("seconds for", intermittent_section));
  intermittent_minutes_entry = named(new CharWidthEntry(5, intermittent_section),
                                     "intermittent_minutes_entry", "seconds for");
  inputs->addWidget(intermittent_minutes_entry);
  inputs->addWidget(caption("minutes", intermittent_section));
  inputs->addStretch(1);
  grid->addLayout(inputs, 0, 0);

  auto* buttons = strip(4);
  buttons->setContentsMargins(5, 5, 5, 5);
  start_intermittent_button =
      button("Start Intermittent", "start_intermittent_button", intermittent_section);
  stop_intermittent_button =
      button("Stop Intermittent", "stop_intermittent_button", intermittent_section);
  stop_intermittent_button->setEnabled(false);
  buttons->addWidget(start_intermittent_button);
  buttons->addWidget(stop_intermittent_button);
  buttons->addStretch(1);
  grid->addLayout(buttons, 1, 0);
}

void MainWindow::create_bottom_frame() {
  shortcut_section = new Section("Manual Screen Shot Key Setting", main_frame);
  main_grid_->addWidget(shortcut_section, 4, 0);
  QGridLayout* grid = shortcut_section->grid();
  auto* keys = strip(10);
  keys->setContentsMargins(5, 5, 5, 5);
  ctrl_check = named(new QCheckBox("Ctrl", shortcut_section), "ctrl_check", "Ctrl");
  alt_check = named(new QCheckBox("Alt", shortcut_section), "alt_check", "Alt");
  shift_check = named(new QCheckBox("Shift", shortcut_section), "shift_check", "Shift");
  for (QCheckBox* check : {ctrl_check, alt_check, shift_check}) {
    check->setChecked(true);
    keys->addWidget(check);
  }
  keys->addWidget(caption("Key:", shortcut_section));
  key_entry = named(new CharWidthEntry(5, shortcut_section), "key_entry", "Key:");
  key_entry->setFont(arial(14));
  keys->addWidget(key_entry);
  keys->addStretch(1);
  grid->addLayout(keys, 0, 0);
  shortcut_label = named(new QLabel("Current Shortcut: Ctrl+Alt+Shift+C", shortcut_section),
                         "shortcut_label", "Current Shortcut: Ctrl+Alt+Shift+C");
  shortcut_label->setContentsMargins(0, 5, 0, 5);
  grid->addWidget(shortcut_label, 1, 0, Qt::AlignHCenter);

  auto* counter_row = new QWidget(main_frame);
  counter_row->setObjectName("counter_row");
  auto* counter = strip(10);
  counter->setContentsMargins(5, 0, 5, 0);
  counter_row->setLayout(counter);
  captures_label = named(new QLabel("Captures: 0", counter_row), "captures_label", "Captures: 0");
  captures_label->setFont(arial(22, true));
  counter->addWidget(captures_label);
  reset_counter_button = button("Reset Counter", "reset_counter_button", counter_row);
  open_folder_button = button("Open Folder", "open_folder_button", counter_row);
  counter->addWidget(reset_counter_button);
  counter->addWidget(open_folder_button);
  counter->addStretch(1);
  main_grid_->addWidget(counter_row, 5, 0);

  auto* bottom_bar = new QWidget(main_frame);
  bottom_bar->setObjectName("bottom_bar");
  auto* bottom = new QGridLayout(bottom_bar);
  bottom->setContentsMargins(5, 0, 5, 0);
  bottom->setHorizontalSpacing(10);
  link_label = named(new HoverLinkLabel("Brindlewick", bottom_bar), "link_label", "Brindlewick");
  bottom->addWidget(link_label, 0, 0, Qt::AlignLeft);
  auto* scale_buttons = strip(4);
  scale_down_button = named(new CharWidthButton("-", 3, bottom_bar), "scale_down_button", "-");
  scale_up_button = named(new CharWidthButton("+", 3, bottom_bar), "scale_up_button", "+");
  scale_buttons->addWidget(scale_down_button);
  scale_buttons->addWidget(scale_up_button);
  bottom->addLayout(scale_buttons, 0, 1, Qt::AlignRight);
  auto* file_buttons = strip(10);
  save_button = button("Save", "save_button", bottom_bar);
  close_button = button("Close", "close_button", bottom_bar);
  file_buttons->addWidget(save_button);
  file_buttons->addWidget(close_button);
  bottom->addLayout(file_buttons, 0, 2, Qt::AlignRight);
  bottom->setColumnStretch(1, 1);
  main_grid_->addWidget(bottom_bar, 6, 0);
}

}  // namespace qmrk::ui
