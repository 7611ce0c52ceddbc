#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "areas/area_display_overlay.h"
#include "areas/selection_overlay.h"
#include "core/log.h"
#include "ui/advanced_panel.h"
#include "ui/bindings.h"
#include "ui/change_meter.h"
#include "ui/char_width.h"
#include "ui/font_pass.h"
#include "ui/last_capture_button.h"
#include "ui/named.h"
#include "ui/new_setting_dialog.h"
#include "ui/section.h"
#include "ui/status_line.h"
#include "ui/window_geometry.h"
#include "ui/window_hiding.h"

namespace qmrk::ui {

namespace {

// As small as the window may be made: the content scrolls below its own size.
constexpr QSize kSmallestWindowSize(480, 360);
// More than the levels of layouts inside one another, so new fonts reach them all.
constexpr int kLayoutTurns = 10;
// How many of the sizes the window asked for are still recognised when they arrive.
constexpr std::size_t kAskedSizesKept = 32;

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

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), area_display_delay_(new QTimer(this)) {
  setObjectName("main_window");
  setWindowTitle("QMRK");
  // Never smaller than the first size, unless the screen is: then the content scrolls.
  setMinimumSize(QSize(kInitialWindowSize.width, kInitialWindowSize.height)
                     .boundedTo(largest_window_size())
                     .expandedTo(kSmallestWindowSize));
  area_display_delay_->setSingleShot(true);
  area_display_delay_->setInterval(std::chrono::milliseconds(300));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window is destroyed by the closing operation itself, after it has saved.
  event->ignore();
  emit close_requested();
}

void MainWindow::create_menu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("menu_bar");
  // Titles and entries carry their Alt-key mnemonic ("&File": Alt+F); the names read by
  // assistive tools are the plain texts.
  const auto add_menu = [&](const QString& title) {
    QMenu* menu = bar->addMenu(title);
    const QString plain = QString(title).remove('&');
    menu->setObjectName(plain + " menu");
    menu->setAccessibleName(plain);
    menu->setTearOffEnabled(false);
    return menu;
  };
  const auto add_entry = [](QMenu* menu, const QString& text, const QString& object_name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(object_name);
    return action;
  };
  QMenu* file = add_menu("&File");
  save_settings_action_ = add_entry(file, "&Save Settings", "save_settings_action");
  open_last_capture_action_ = add_entry(file, "&Open Last Capture", "open_last_capture_action");
  open_last_capture_action_->setEnabled(false);
  file->addSeparator();
  exit_action_ = add_entry(file, "E&xit", "exit_action");
  QMenu* edit = add_menu("&Edit");
  reset_capture_count_action_ =
      add_entry(edit, "&Reset Capture Count", "reset_capture_count_action");
  QMenu* view = add_menu("&View");
  show_areas_action_ = add_entry(view, "&Show Areas", "show_areas_action");
  open_images_folder_action_ = add_entry(view, "&Open Images Folder", "open_images_folder_action");
  QMenu* settings = add_menu("&Settings");
  new_setting_action_ = add_entry(settings, "&New Setting", "new_setting_action");
  delete_setting_action_ = add_entry(settings, "&Delete Setting", "delete_setting_action");
  QMenu* help = add_menu("&Help");
  copy_machine_name_action_ = add_entry(help, "&Copy Machine Name", "copy_machine_name_action");
  about_action_ = add_entry(help, "&About", "about_action");
  visit_website_action_ = add_entry(help, "&Visit Website", "visit_website_action");
}

void MainWindow::create_main_frame() {
  // The sections keep the height their fonts need; a window smaller than that scrolls.
  scroll_area_ = new QScrollArea(this);
  scroll_area_->setObjectName("main_scroll_area");
  scroll_area_->setFrameShape(QFrame::NoFrame);
  scroll_area_->setWidgetResizable(true);
  // Larger fonts show as a content larger than the window: the window grows to hold it.
  for (QScrollBar* bar : {scroll_area_->horizontalScrollBar(), scroll_area_->verticalScrollBar()}) {
    connect(bar, &QScrollBar::rangeChanged, this, [this] { fit_to_content(); });
  }
  main_frame_ = new QWidget(scroll_area_);
  main_frame_->setObjectName("main_frame");
  main_grid_ = new QGridLayout(main_frame_);
  main_grid_->setContentsMargins(10, 10, 10, 10);
  main_grid_->setVerticalSpacing(10);
  main_grid_->setColumnStretch(0, 1);
  main_grid_->setRowStretch(0, 1);
  scroll_area_->setWidget(main_frame_);
  setCentralWidget(scroll_area_);
}

void MainWindow::create_settings_frame() {
  // The regular style: every label, button, check box and entry without a font of its own,
  // for the whole process, dialogs built later included.
  QApplication::setFont(arial(12));

  settings_section_ = new Section("Settings", main_frame_);
  main_grid_->addWidget(settings_section_, 0, 0);
  QGridLayout* grid = settings_section_->grid();
  grid->setColumnStretch(1, 1);

  const auto add_caption = [&](int row, const QString& text) {
    grid->addWidget(caption(text, settings_section_), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
  };
  const auto add_buttons = [&](int row, std::initializer_list<QPushButton*> buttons) {
    auto* group = strip(4);
    for (QPushButton* b : buttons) group->addWidget(b);
    grid->addLayout(group, row, 2, Qt::AlignRight | Qt::AlignVCenter);
  };

  add_caption(0, "Selected Setting:");
  setting_combo_ = named(new QComboBox(settings_section_), "setting_combo", "Selected Setting:");
  setting_combo_->setEditable(false);
  // Its width does not follow its longest name: measuring every name of a file of many
  // profiles would hold up the start.
  setting_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setting_combo_->setMinimumContentsLength(12);
  setting_combo_->setFont(arial(18));
  setting_combo_->setStyleSheet("QComboBox { padding: 5px; }");
  set_list_font(*setting_combo_, arial(12));
  grid->addWidget(setting_combo_, 0, 1);
  new_button_ = button("New", "new_button", settings_section_);
  delete_button_ = button("Delete", "delete_button", settings_section_);
  add_buttons(0, {new_button_, delete_button_});

  add_caption(1, "Save Path:");
  save_path_entry_ = named(new QLineEdit(settings_section_), "save_path_entry", "Save Path:");
  grid->addWidget(save_path_entry_, 1, 1);
  browse_button_ = button("Browse", "browse_button", settings_section_);
  grid->addWidget(browse_button_, 1, 2, Qt::AlignRight);

  add_caption(2, "Screenshot Area:");
  screenshot_area_entry_ =
      named(new QLineEdit(settings_section_), "screenshot_area_entry", "Screenshot Area:");
  screenshot_area_entry_->setReadOnly(true);
  grid->addWidget(screenshot_area_entry_, 2, 1);
  set_screenshot_button_ = button("Set", "set_screenshot_area_button", settings_section_);
  grid->addWidget(set_screenshot_button_, 2, 2, Qt::AlignRight);

  add_caption(3, "Monitor Area:");
  monitor_area_entry_ =
      named(new QLineEdit(settings_section_), "monitor_area_entry", "Monitor Area:");
  monitor_area_entry_->setReadOnly(true);
  grid->addWidget(monitor_area_entry_, 3, 1);
  set_monitor_button_ = button("Set", "set_monitor_area_button", settings_section_);
  ignore_area_button_ =
      button(QStringLiteral("Ignore\u2026"), "ignore_area_button", settings_section_);
  ignore_area_button_->setToolTip(
      "Draw a rectangle inside the monitor area whose changes "
      "do not count (a clock, a blinking badge)");
  clear_ignored_button_ = button("Clear ignored", "clear_ignored_button", settings_section_);
  same_as_screenshot_button_ =
      button("Same as Screenshot", "same_as_screenshot_button", settings_section_);
  add_buttons(3, {set_monitor_button_, ignore_area_button_, clear_ignored_button_,
                  same_as_screenshot_button_});

  // The Auto Capture sub-section keeps its contents at their natural widths.
  auto_capture_section_ = new Section("Auto Capture", settings_section_);
  grid->addWidget(auto_capture_section_, 4, 0, 1, 3);
  grid->setRowStretch(5, 1);  // extra height shows as empty space inside Settings
  QGridLayout* auto_grid = auto_capture_section_->grid();
  auto_grid->setColumnStretch(3, 1);
  const auto add_auto_caption = [&](int row, const QString& text) {
    auto_grid->addWidget(caption(text, auto_capture_section_), row, 0,
                         Qt::AlignLeft | Qt::AlignVCenter);
  };

  add_auto_caption(0, "Sensitivity:");
  auto* sensitivity_strip = strip(10);
  sensitivity_slider_ = named(new QSlider(Qt::Horizontal, auto_capture_section_),
                              "sensitivity_slider", "Sensitivity:");
  sensitivity_slider_->setRange(1 * kSliderSteps, 100 * kSliderSteps);
  sensitivity_slider_->setSingleStep(kSliderSteps);
  sensitivity_slider_->setPageStep(10 * kSliderSteps);
  sensitivity_slider_->setValue(50 * kSliderSteps);
  sensitivity_slider_->setMinimumWidth(300);
  sensitivity_strip->addWidget(sensitivity_slider_, 1);
  sensitivity_label_ = named(new QLabel("50%", auto_capture_section_), "sensitivity_label", "50%");
  sensitivity_strip->addWidget(sensitivity_label_);
  auto_grid->addLayout(sensitivity_strip, 0, 1, 1, 2);

  add_auto_caption(1, "Min Interval (s):");
  interval_entry_ =
      named(new CharWidthEntry(10, auto_capture_section_), "interval_entry", "Min Interval (s):");
  auto_grid->addWidget(interval_entry_, 1, 1, Qt::AlignLeft);

  add_auto_caption(2, "Auto Stop:");
  auto* auto_stop_strip = strip(10);
  auto_stop_check_ =
      named(new QCheckBox("Enable", auto_capture_section_), "auto_stop_check", "Enable");
  auto_stop_strip->addWidget(auto_stop_check_);
  auto_stop_strip->addWidget(caption("Stop after:", auto_capture_section_));
  auto_stop_minutes_entry_ =
      named(new CharWidthEntry(5, auto_capture_section_), "auto_stop_minutes_entry", "Stop after:");
  auto_stop_strip->addWidget(auto_stop_minutes_entry_);
  auto_stop_strip->addWidget(caption("minutes", auto_capture_section_));
  auto_close_check_ = named(new QCheckBox("Close QMRK on completion", auto_capture_section_),
                            "auto_close_check", "Close QMRK on completion");
  auto_stop_strip->addWidget(auto_close_check_);
  auto_stop_strip->addStretch(1);
  countdown_label_ = named(new QLabel("Time left: --:--:--", auto_capture_section_),
                           "countdown_label", "Time left: --:--:--");
  countdown_label_->setContentsMargins(5, 5, 5, 5);
  auto_stop_strip->addWidget(countdown_label_);
  auto_grid->addLayout(auto_stop_strip, 2, 1, 1, 2);

  auto* control_strip = strip(4);
  control_strip->setContentsMargins(0, 10, 0, 10);
  start_button_ = button("Start", "start_button", auto_capture_section_);
  stop_button_ = button("Stop", "stop_button", auto_capture_section_);
  stop_button_->setEnabled(false);
  pause_button_ = button("Pause", "pause_button", auto_capture_section_);
  pause_button_->setEnabled(false);
  single_shot_button_ = button("Single Shot", "single_shot_button", auto_capture_section_);
  show_area_button_ = button("Show Area", "show_area_button", auto_capture_section_);
  for (QPushButton* b :
       {start_button_, stop_button_, pause_button_, single_shot_button_, show_area_button_}) {
    control_strip->addWidget(b);
  }
  control_strip->addStretch(1);
  // The live change meter, right below the slider it helps to set.
  change_meter_ = new ChangeMeter(auto_capture_section_);
  auto_grid->addWidget(change_meter_, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
  advanced_panel_ = new AdvancedPanel(auto_capture_section_);
  control_strip->addWidget(advanced_panel_->options());
  auto_grid->addLayout(control_strip, 3, 0, 1, 3);
  auto_grid->addWidget(advanced_panel_->details(), 4, 0, 1, 3);
}

void MainWindow::create_intermittent_frame() {
  intermittent_section_ = new Section("Intermittent Capture", main_frame_);
  main_grid_->addWidget(intermittent_section_, 3, 0);
  QGridLayout* grid = intermittent_section_->grid();

  auto* inputs = strip(4);
  inputs->setContentsMargins(5, 5, 5, 5);
  inputs->addWidget(caption("Every", intermittent_section_));
  intermittent_seconds_entry_ =
      named(new CharWidthEntry(5, intermittent_section_), "intermittent_seconds_entry", "Every");
  inputs->addWidget(intermittent_seconds_entry_);
  inputs->addWidget(caption("seconds for", intermittent_section_));
  intermittent_minutes_entry_ = named(new CharWidthEntry(5, intermittent_section_),
                                      "intermittent_minutes_entry", "seconds for");
  inputs->addWidget(intermittent_minutes_entry_);
  inputs->addWidget(caption("minutes", intermittent_section_));
  inputs->addStretch(1);
  grid->addLayout(inputs, 0, 0);

  auto* buttons = strip(4);
  buttons->setContentsMargins(5, 5, 5, 5);
  start_intermittent_button_ =
      button("Start Intermittent", "start_intermittent_button", intermittent_section_);
  stop_intermittent_button_ =
      button("Stop Intermittent", "stop_intermittent_button", intermittent_section_);
  stop_intermittent_button_->setEnabled(false);
  buttons->addWidget(start_intermittent_button_);
  buttons->addWidget(stop_intermittent_button_);
  buttons->addStretch(1);
  grid->addLayout(buttons, 1, 0);
}

void MainWindow::create_bottom_frame() {
  shortcut_section_ = new Section("Manual Screen Shot Key Setting", main_frame_);
  main_grid_->addWidget(shortcut_section_, 4, 0);
  QGridLayout* grid = shortcut_section_->grid();
  auto* keys = strip(10);
  keys->setContentsMargins(5, 5, 5, 5);
  ctrl_check_ = named(new QCheckBox("Ctrl", shortcut_section_), "ctrl_check", "Ctrl");
  alt_check_ = named(new QCheckBox("Alt", shortcut_section_), "alt_check", "Alt");
  shift_check_ = named(new QCheckBox("Shift", shortcut_section_), "shift_check", "Shift");
  for (QCheckBox* check : {ctrl_check_, alt_check_, shift_check_}) {
    check->setChecked(true);
    keys->addWidget(check);
  }
  keys->addWidget(caption("Key:", shortcut_section_));
  key_entry_ = named(new CharWidthEntry(5, shortcut_section_), "key_entry", "Key:");
  key_entry_->setFont(arial(14));
  keys->addWidget(key_entry_);
  keys->addStretch(1);
  grid->addLayout(keys, 0, 0);
  shortcut_label_ = named(new QLabel("Current Shortcut: Ctrl+Alt+Shift+C", shortcut_section_),
                          "shortcut_label", "Current Shortcut: Ctrl+Alt+Shift+C");
  shortcut_label_->setContentsMargins(0, 5, 0, 5);
  grid->addWidget(shortcut_label_, 1, 0, Qt::AlignHCenter);

  auto* counter_row = new QWidget(main_frame_);
  counter_row->setObjectName("counter_row");
  auto* counter = strip(10);
  counter->setContentsMargins(5, 0, 5, 0);
  counter_row->setLayout(counter);
  captures_label_ = named(new QLabel("Captures: 0", counter_row), "captures_label", "Captures: 0");
  captures_label_->setFont(arial(22, true));
  counter->addWidget(captures_label_);
  reset_counter_button_ = button("Reset Counter", "reset_counter_button", counter_row);
  open_folder_button_ = button("Open Folder", "open_folder_button", counter_row);
  counter->addWidget(reset_counter_button_);
  counter->addWidget(open_folder_button_);
  counter->addStretch(1);
  last_capture_button_ = new LastCaptureButton(counter_row);
  counter->addWidget(last_capture_button_);
  main_grid_->addWidget(counter_row, 5, 0);

  auto* bottom_bar = new QWidget(main_frame_);
  bottom_bar->setObjectName("bottom_bar");
  auto* bottom = new QGridLayout(bottom_bar);
  bottom->setContentsMargins(5, 0, 5, 0);
  bottom->setHorizontalSpacing(10);
  link_label_ = named(new HoverLinkLabel("Brindlewick", bottom_bar), "link_label", "Brindlewick");
  bottom->addWidget(link_label_, 0, 0, Qt::AlignLeft);
  auto* scale_buttons = strip(4);
  scale_down_button_ = named(new CharWidthButton("-", 3, bottom_bar), "scale_down_button", "-");
  scale_up_button_ = named(new CharWidthButton("+", 3, bottom_bar), "scale_up_button", "+");
  scale_buttons->addWidget(scale_down_button_);
  scale_buttons->addWidget(scale_up_button_);
  bottom->addLayout(scale_buttons, 0, 1, Qt::AlignRight);
  auto* file_buttons = strip(10);
  save_button_ = button("Save", "save_button", bottom_bar);
  close_button_ = button("Close", "close_button", bottom_bar);
  file_buttons->addWidget(save_button_);
  file_buttons->addWidget(close_button_);
  bottom->addLayout(file_buttons, 0, 2, Qt::AlignRight);
  bottom->setColumnStretch(1, 1);
  main_grid_->addWidget(bottom_bar, 6, 0);
}

void MainWindow::create_widgets(FormState& form) {
  create_menu();
  create_main_frame();
  create_settings_frame();
  create_intermittent_frame();
  create_bottom_frame();
  create_status_line();
  bind_form(form);
}

void MainWindow::create_status_line() { status_line_ = new StatusLine(menuBar()); }

void MainWindow::bind_form(FormState& form) {
  ui::bind(setting_combo_, form.setting_var);
  ui::bind(save_path_entry_, form.save_path_var);
  ui::bind(screenshot_area_entry_, form.screenshot_area_var);
  ui::bind(monitor_area_entry_, form.monitor_area_var);
  const auto show_ignored = [this](const std::vector<std::string>& areas) {
    clear_ignored_button_->setEnabled(!areas.empty());
    QStringList texts;
    for (const std::string& area : areas) texts << QString::fromStdString(area);
    clear_ignored_button_->setToolTip(
        areas.empty() ? QString() : "Ignored: " + texts.join(QStringLiteral("; ")));
  };
  show_ignored(form.ignore_areas_var.get());
  follow<std::vector<std::string>>(clear_ignored_button_, form.ignore_areas_var, show_ignored);
  ui::bind(sensitivity_slider_, form.sensitivity_var, kSliderSteps);
  ui::bind(interval_entry_, form.interval_var);
  ui::bind(auto_stop_check_, form.auto_stop_var);
  ui::bind(auto_stop_minutes_entry_, form.auto_stop_minutes);
  ui::bind(auto_close_check_, form.auto_close_var);
  ui::bind(intermittent_seconds_entry_, form.intermittent_seconds);
  ui::bind(intermittent_minutes_entry_, form.intermittent_minutes);
  ui::bind(ctrl_check_, form.ctrl_var);
  ui::bind(alt_check_, form.alt_var);
  ui::bind(shift_check_, form.shift_var);
  ui::bind(key_entry_, form.key_var);
  follow<double>(sensitivity_label_, form.sensitivity_var,
                 [this, &form](double) { update_sensitivity_label(form.sensitivity()); });
  advanced_panel_->bind(form);
  // With an own threshold the slider decides nothing: it says so by standing aside.
  const auto show_slider_in_use = [this](const std::optional<double>& own) {
    sensitivity_slider_->setEnabled(!own);
    sensitivity_label_->setEnabled(!own);
  };
  show_slider_in_use(form.min_changed_percent_var.get());
  follow<std::optional<double>>(sensitivity_slider_, form.min_changed_percent_var,
                                show_slider_in_use);
  connect_commands();
}

void MainWindow::connect_commands() {
  const auto on = [this](auto* sender, auto signal, void (MainWindow::*command)()) {
    connect(sender, signal, this, [this, command] { emit(this->*command)(); });
  };
  on(exit_action_, &QAction::triggered, &MainWindow::close_requested);
  on(close_button_, &QPushButton::clicked, &MainWindow::close_requested);
  on(browse_button_, &QPushButton::clicked, &MainWindow::browse_requested);
  on(open_folder_button_, &QPushButton::clicked, &MainWindow::open_folder_requested);
  on(open_images_folder_action_, &QAction::triggered, &MainWindow::open_folder_requested);
  on(copy_machine_name_action_, &QAction::triggered, &MainWindow::copy_machine_name_requested);
  on(settings_section_, &Section::surface_clicked, &MainWindow::copy_machine_name_requested);
  on(visit_website_action_, &QAction::triggered, &MainWindow::visit_website_requested);
  on(about_action_, &QAction::triggered, &MainWindow::about_requested);
  on(link_label_, &HoverLinkLabel::clicked, &MainWindow::visit_website_requested);
  for (QCheckBox* modifier : {ctrl_check_, alt_check_, shift_check_}) {
    on(modifier, &QCheckBox::clicked, &MainWindow::shortcut_changed);
  }
  on(key_entry_, &CharWidthEntry::key_released, &MainWindow::shortcut_typed);
  on(key_entry_, &QLineEdit::editingFinished, &MainWindow::shortcut_changed);
  on(start_button_, &QPushButton::clicked, &MainWindow::start_capture_requested);
  on(stop_button_, &QPushButton::clicked, &MainWindow::stop_capture_requested);
  on(pause_button_, &QPushButton::clicked, &MainWindow::pause_requested);
  on(single_shot_button_, &QPushButton::clicked, &MainWindow::single_shot_requested);
  on(auto_stop_check_, &QCheckBox::clicked, &MainWindow::auto_stop_toggled);
  on(start_intermittent_button_, &QPushButton::clicked, &MainWindow::start_intermittent_requested);
  on(stop_intermittent_button_, &QPushButton::clicked, &MainWindow::stop_intermittent_requested);
  on(reset_counter_button_, &QPushButton::clicked, &MainWindow::reset_count_requested);
  on(reset_capture_count_action_, &QAction::triggered, &MainWindow::reset_count_requested);
  on(set_screenshot_button_, &QPushButton::clicked, &MainWindow::set_screenshot_area_requested);
  on(set_monitor_button_, &QPushButton::clicked, &MainWindow::set_monitor_area_requested);
  on(ignore_area_button_, &QPushButton::clicked, &MainWindow::ignore_area_requested);
  on(clear_ignored_button_, &QPushButton::clicked, &MainWindow::clear_ignored_requested);
  on(same_as_screenshot_button_, &QPushButton::clicked, &MainWindow::same_as_screenshot_requested);
  on(show_area_button_, &QPushButton::clicked, &MainWindow::show_areas_requested);
  on(show_areas_action_, &QAction::triggered, &MainWindow::show_areas_requested);
  on(save_button_, &QPushButton::clicked, &MainWindow::save_setting_requested);
  on(save_settings_action_, &QAction::triggered, &MainWindow::save_setting_requested);
  on(new_button_, &QPushButton::clicked, &MainWindow::new_setting_requested);
  on(new_setting_action_, &QAction::triggered, &MainWindow::new_setting_requested);
  on(delete_button_, &QPushButton::clicked, &MainWindow::delete_setting_requested);
  on(delete_setting_action_, &QAction::triggered, &MainWindow::delete_setting_requested);
  on(setting_combo_, &QComboBox::activated, &MainWindow::setting_picked);
  on(last_capture_button_, &QToolButton::clicked, &MainWindow::open_last_capture_requested);
  on(open_last_capture_action_, &QAction::triggered, &MainWindow::open_last_capture_requested);
  connect(scale_down_button_, &QPushButton::clicked, this, [this] { emit scale_requested(-0.1); });
  connect(scale_up_button_, &QPushButton::clicked, this, [this] { emit scale_requested(0.1); });
}

void MainWindow::set_label_text(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
}

void MainWindow::update_sensitivity_label(int sensitivity) {
  set_label_text(sensitivity_label_, QString::number(sensitivity) + "%");
}

void MainWindow::set_watch_state(WatchButtons state) {
  start_button_->setEnabled(state == WatchButtons::idle);
  stop_button_->setEnabled(state != WatchButtons::idle);
  pause_button_->setEnabled(state != WatchButtons::idle);
  const QString pause_text = state == WatchButtons::paused ? "Resume" : "Pause";
  pause_button_->setText(pause_text);
  pause_button_->setAccessibleName(pause_text);
}

void MainWindow::set_countdown_text(const std::string& text) {
  set_label_text(countdown_label_, QString::fromStdString(text));
}

void MainWindow::set_intermittent_state(bool active) {
  start_intermittent_button_->setEnabled(!active);
  stop_intermittent_button_->setEnabled(active);
}

void MainWindow::set_capture_count(int count) {
  set_label_text(captures_label_, "Captures: " + QString::number(count));
}

void MainWindow::set_shortcut_text(const std::string& text) {
  set_label_text(shortcut_label_, "Current Shortcut: " + QString::fromStdString(text));
}

std::shared_ptr<void> MainWindow::open_auxiliary_window() {
  // Never shown, so it never becomes a native window and steals nothing.
  auto window = std::make_shared<QWidget>();
  window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window->setWindowOpacity(0.0);
  window->hide();
  return window;
}

std::shared_ptr<void> MainWindow::keep_window_out_of(const platform::ScreenRect& area) {
  const std::string geometry = window_geometry_text();
  return hide_for_grab(
      *this, QRect(area.x1, area.y1, area.width(), area.height()),
      [this, geometry] { restore_window_geometry(geometry); }, [this] { return !retired_; });
}

std::vector<platform::ScreenRect> MainWindow::own_windows() { return own_windows_.rects(); }

void MainWindow::show_status(const std::string& line, Activity /*activity*/, bool trouble) {
  if (isMinimized()) {
    held_status_ = HeldStatus{line, trouble};
    return;
  }
  held_status_.reset();
  status_line_->show_line(QString::fromStdString(line), trouble);
}

void MainWindow::show_pass(const ChangeReading& reading, const std::string& text) {
  // The bar keeps every pass, so it shows the same history when the window comes back.
  change_meter_->record_pass(reading);
  if (isMinimized()) {
    held_reading_ = HeldReading{reading, text};
    return;
  }
  held_reading_.reset();
  change_meter_->show_reading(reading, QString::fromStdString(text));
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || isMinimized()) return;
  if (held_status_) {
    status_line_->show_line(QString::fromStdString(held_status_->line), held_status_->trouble);
    held_status_.reset();
  }
  if (held_reading_) {
    change_meter_->show_reading(held_reading_->reading,
                                QString::fromStdString(held_reading_->text));
    held_reading_.reset();
  }
}

void MainWindow::show_last_capture(const std::filesystem::path& file) {
  last_capture_button_->show_file(file);
  open_last_capture_action_->setEnabled(true);
}

std::string MainWindow::window_geometry_text() const { return geometry_text(*this); }

void MainWindow::restore_window_geometry(const std::string& geometry) {
  try {
    apply_geometry_text(*this, geometry);
  } catch (const std::exception& error) {
    log_error(std::string("Error restoring window geometry: ") + error.what());
  }
}

WindowGeometry MainWindow::window_geometry() const { return {width(), height(), x(), y()}; }

WindowSize MainWindow::screen_size() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return kInitialWindowSize;
  return {screen->geometry().width(), screen->geometry().height()};
}

QSize MainWindow::largest_window_size() const {
  const QScreen* shown_on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (shown_on == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // The frame the window manager adds is known once it has framed the window; before, a
  // title bar's worth is kept free.
  const QSize measured_frame = frameGeometry().size() - size();
  const QSize frame = measured_frame.isEmpty() ? QSize(0, 40) : measured_frame;
  return shown_on->availableGeometry().size() - frame;
}

void MainWindow::resize_window(WindowSize size) {
  resize(QSize(size.width, size.height).boundedTo(largest_window_size()));
}

void MainWindow::grow_to_fit_content() {
  following_fonts_ = true;
  // New fonts reach the layouts one level of nesting at a time, through posted layout
  // requests; they are taken here, so the window has its new size when the change returns.
  for (int turn = 0; turn < kLayoutTurns; ++turn) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    fit_to_content();
  }
}

bool MainWindow::fit_to_content() {
  if (!following_fonts_ || fitting_) return false;
  const QScopedValueRollback<bool> fitting(fitting_, true);
  if (!chosen_size_.isValid()) chosen_size_ = size();
  // The window around a content that needs no scrolling, at the content's smallest size.
  const QSize needed =
      size() - scroll_area_->maximumViewportSize() + main_frame_->minimumSizeHint();
  // The size the user gave, larger only as far as the content needs and the screen allows.
  const QSize wanted =
      chosen_size_.expandedTo(needed.boundedTo(largest_window_size())).expandedTo(minimumSize());
  if (wanted == size()) return false;
  // The window manager confirms sizes in its own time, an earlier one after a later one.
  if (asked_sizes_.size() >= kAskedSizesKept) asked_sizes_.erase(asked_sizes_.begin());
  asked_sizes_.push_back(wanted);
  resize(wanted);
  // Grown past the screen's edge, the window moves back onto it.
  const QScreen* shown_on = screen();
  if (shown_on == nullptr) return true;
  const QRect available = shown_on->availableGeometry();
  const QSize frame = frameGeometry().size() - size() + wanted;
  const QPoint corner = frameGeometry().topLeft();
  const QPoint inside(
      std::max(available.left(), std::min(corner.x(), available.right() + 1 - frame.width())),
      std::max(available.top(), std::min(corner.y(), available.bottom() + 1 - frame.height())));
  if (inside != corner) move(inside);
  return true;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The fonts of a stored scale may need more room than the stored size gives.
  if (!event->spontaneous()) {
    following_fonts_ = true;
    fit_to_content();
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // A size the content did not ask for is the user's (or the window manager's) choice: the
  // content scrolls in it until the fonts change again.
  if (std::find(asked_sizes_.begin(), asked_sizes_.end(), event->size()) == asked_sizes_.end()) {
    chosen_size_ = event->size();
    following_fonts_ = false;
    asked_sizes_.clear();
  }
}

std::vector<WindowGeometry> MainWindow::screen_areas() const {
  std::vector<WindowGeometry> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    areas.push_back({area.width(), area.height(), area.x(), area.y()});
  }
  return areas;
}

void MainWindow::unlock_window_size() { setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }

void MainWindow::apply_font_scaling(double scale) {
  ui::apply_font_scaling(*this, scale);
  // Larger text needs a larger window, as far as the screen allows.
  grow_to_fit_content();
}

void MainWindow::set_profile_choices(const std::vector<std::string>& names) {
  const QSignalBlocker quiet(setting_combo_);  // a new list is not the user's pick
  setting_combo_->clear();
  QStringList items;
  items.reserve(static_cast<qsizetype>(names.size()));
  for (const std::string& name : names) items.append(QString::fromStdString(name));
  setting_combo_->addItems(items);
  setting_combo_->setCurrentIndex(-1);
}

std::optional<std::string> MainWindow::ask_new_setting_name(const SettingsMap& settings,
                                                            Dialogs& dialogs) {
  return NewSettingDialog::ask(this, settings, dialogs);
}

std::string MainWindow::minimize_window() {
  std::string geometry = window_geometry_text();
  showMinimized();
  return geometry;
}

void MainWindow::open_selection_overlay(const std::string& area_type, const ScreenLayout& layout,
                                        std::function<void(std::string area_text)> on_selected,
                                        const std::string& restore_geometry,
                                        const std::vector<platform::ScreenRect>& guides) {
  new SelectionOverlay(
      this, area_type, layout, std::move(on_selected),
      [this, restore_geometry] { restore_main_window(restore_geometry); }, guides);
}

void MainWindow::open_area_display(std::function<ScreenLayout()> layout, const AreaTexts& areas) {
  showMinimized();
  // Without a compositor the overlay shows a still picture of the screen: the window manager
  // is given a moment of real time to take the main window off the screen first.
  area_display_delay_->disconnect();
  connect(area_display_delay_, &QTimer::timeout, this, [=, this] {
    new AreaDisplayOverlay(this, layout(), areas.screenshot, areas.monitor, areas.ignored,
                           [this] { restore_main_window(std::nullopt); });
  });
  area_display_delay_->start();
}

void MainWindow::restore_main_window(const std::optional<std::string>& geometry) {
  showNormal();
  raise();
  activateWindow();
  if (geometry) restore_window_geometry(*geometry);
}

void MainWindow::retire() {
  retired_ = true;
  area_display_delay_->stop();
  // An overlay destroyed by its owner ends without its handlers, so none brings the window back.
  const QObjectList owned = children();  // a copy: deleting changes the list
  for (QObject* child : owned) {
    if (dynamic_cast<OverlayWindow*>(child) != nullptr) delete child;
  }
  hide();
}

}  // namespace qmrk::ui
