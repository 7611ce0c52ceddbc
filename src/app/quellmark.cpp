#include "app/quellmark.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QThread>
#include <QtGlobal>
#include <exception>

#include "core/log.h"
#include "core/paths.h"
#include "core/qt_timers.h"
#include "platform/display_scale.h"
#include "platform/global_hotkey.h"
#include "platform/process_info.h"
#include "platform/screen_grab.h"
#include "ui/bindings.h"
#include "ui/char_width.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"
#include "ui/section.h"
#include "ui/window_geometry.h"
#include "update/update_checker.h"

namespace qmrk {

namespace fs = std::filesystem;

std::string bool_text(bool value) { return value ? "True" : "False"; }

std::string runtime_version_text() { return std::string("Qt runtime version: ") + qVersion(); }

namespace {

std::string executable_path_text() {
  try {
    return platform::executable_path();
  } catch (const std::exception& error) {
    return std::string("unknown (") + error.what() + ")";
  }
}

}  // namespace

void configure_physical_pixels() {
  // Geometry texts, pointer positions and grabs are physical pixels, as in a system-DPI-aware
  // process: keep Qt from scaling coordinates by a device pixel ratio of its own.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  qunsetenv("QT_USE_PHYSICAL_DPI");
}

void print_process_start_lines() {
  const fs::path script_dir = get_app_path();
  print_line("Application directory: " + path_to_utf8(script_dir));
  const fs::path data_dir = get_user_data_dir(script_dir);
  print_line("User data directory: " + path_to_utf8(data_dir));
}

void print_main_start_lines() {
  print_line("Starting Quellmark...");
  print_line("Executable: " + executable_path_text());
  print_line(runtime_version_text());
  print_line("Running as packaged executable: True");
  print_line("Current admin status: " + bool_text(platform::is_process_elevated()));
}

Quellmark::Quellmark(Services services)
    : services_(std::move(services)),
      owned_clock_(services_.clock ? nullptr : std::make_unique<SystemClock>()),
      owned_timers_(services_.timers ? nullptr : std::make_unique<QtTimers>()),
      owned_dialogs_(services_.dialogs ? nullptr : std::make_unique<ui::QtDialogs>()),
      clock_(services_.clock ? *services_.clock : *owned_clock_),
      timers_(services_.timers ? *services_.timers : *owned_timers_),
      dialogs_(services_.dialogs ? *services_.dialogs : *owned_dialogs_),
      engine_(clock_.seconds()) {
  print_line("");
  print_line("=== Starting Quellmark ===");
  print_line("Executable: " + executable_path_text());
  print_line(runtime_version_text());
  print_line("Running as admin: " + bool_text(platform::is_process_elevated()));

  initialize_paths();
  fs::create_directories(settings_dir_);
  claim_data_folder();
  settings_ = std::make_unique<SettingsStore>(settings_file_, app_dir_);
  create_main_window();
  create_widgets();
  capture_ =
      std::make_unique<CaptureControllers>(*this, CaptureContext{form_, dialogs_, clock_, timers_});
  load_settings();
  restore_scale_and_geometry();
  load_last_selected_setting();

  root_->show();
  QCoreApplication::processEvents();

  timers_.start(std::chrono::milliseconds(3000), [this] { check_for_updates(); });
  timers_.start(std::chrono::milliseconds(1000), [this] { save_window_geometry(); });
  timers_.start(std::chrono::milliseconds(2000), [this] { lock_window_geometry(); });
  QCoreApplication::processEvents();
  instance_->listen([this] { restore_main_window(std::nullopt); });
  print_line("=== Initialization complete ===");
  print_line("");
}

Quellmark::~Quellmark() {
  remove_hotkey_at_teardown();
  destroy_main_window();
}

ui::MainWindow* Quellmark::window() const { return root_.data(); }

void Quellmark::claim_data_folder() {
  instance_ = std::make_unique<SingleInstance>(settings_dir_);
  if (instance_->acquired()) return;
  // A second copy on the same folder would write the same settings file over the first's.
  const std::string message =
      "QMRK is already running with the data folder " + path_to_utf8(settings_dir_);
  print_line(message);
  if (!instance_->ask_running_copy_to_show()) dialogs_.information("QMRK", message);
  throw AlreadyRunning(message);
}

void Quellmark::initialize_paths() {
  app_dir_ = services_.app_dir ? *services_.app_dir : get_app_path();
  data_dir_ = services_.per_user_dir ? get_user_data_dir(app_dir_, *services_.per_user_dir)
                                     : get_user_data_dir(app_dir_);
  settings_dir_ = data_dir_;
  settings_file_ = settings_dir_ / "settings.json";
  print_line("Application directory: " + path_to_utf8(app_dir_));
  print_line("User data directory: " + path_to_utf8(data_dir_));
  print_line("Settings file: " + path_to_utf8(settings_file_));
}

void Quellmark::create_main_window() {
  root_ = new ui::MainWindow();
  root_->setWindowTitle("QMRK");
  root_->setMinimumSize(initial_width, initial_height);
  const QSize screen = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->geometry().size()
                           : QSize(initial_width, initial_height);
  apply_placement(first_window_geometry(settings_file_, {screen.width(), screen.height()}));
  try {
    const fs::path icon = app_dir_ / "app.ico";
    if (fs::exists(icon)) {
      root_->setWindowIcon(QIcon(QString::fromStdString(path_to_utf8(icon))));
    } else {
      print_line("Icon file not found at: " + path_to_utf8(icon));
    }
  } catch (const std::exception& error) {
    print_line(std::string("Failed to set window icon: ") + error.what());
  }
  try {
    platform::declare_system_dpi_awareness();
  } catch (const std::exception& error) {
    print_line(std::string("Warning: Could not set DPI awareness: ") + error.what());
  }
  root_->hide();
  root_->on_close_requested = [this] { on_closing(); };
}

void Quellmark::create_widgets() {
  create_menu();
  create_main_frame();
  create_settings_frame();
  create_intermittent_frame();
  create_bottom_frame();
  bind_form();
  connect_controls();
  root_->on_close_requested = [this] { on_closing(); };
  timers_.start(std::chrono::milliseconds(100), [this] { scale_window(0); });
  print_line("Finished creating widgets");
}

void Quellmark::create_menu() { root_->create_menu(); }
void Quellmark::create_main_frame() { root_->create_main_frame(); }
void Quellmark::create_settings_frame() { root_->create_settings_frame(); }
void Quellmark::create_intermittent_frame() { root_->create_intermittent_frame(); }
void Quellmark::create_bottom_frame() { root_->create_bottom_frame(); }

void Quellmark::bind_form() {
  ui::MainWindow& w = *root_;
  ui::bind(w.setting_combo, form_.setting_var);
  ui::bind(w.save_path_entry, form_.save_path_var);
  ui::bind(w.screenshot_area_entry, form_.screenshot_area_var);
  ui::bind(w.monitor_area_entry, form_.monitor_area_var);
  ui::bind(w.sensitivity_slider, form_.sensitivity_var, ui::MainWindow::kSliderSteps);
  ui::bind(w.interval_entry, form_.interval_var);
  ui::bind(w.auto_stop_check, form_.auto_stop_var);
  ui::bind(w.auto_stop_minutes_entry, form_.auto_stop_minutes);
  ui::bind(w.auto_close_check, form_.auto_close_var);
  ui::bind(w.intermittent_seconds_entry, form_.intermittent_seconds);
  ui::bind(w.intermittent_minutes_entry, form_.intermittent_minutes);
  ui::bind(w.ctrl_check, form_.ctrl_var);
  ui::bind(w.alt_check, form_.alt_var);
  ui::bind(w.shift_check, form_.shift_var);
  ui::bind(w.key_entry, form_.key_var);
  form_.sensitivity_var.subscribe([this](double) { update_sensitivity_label(); });
}

void Quellmark::connect_controls() {
  ui::MainWindow& w = *root_;
  const auto on = [this](auto* sender, auto signal, auto operation) {
    connect(sender, signal, this, [this, operation] { (this->*operation)(); });
  };
  on(w.exit_action, &QAction::triggered, &Quellmark::on_closing);
  on(w.close_button, &QPushButton::clicked, &Quellmark::on_closing);
  on(w.browse_button, &QPushButton::clicked, &Quellmark::browse_save_path);
  on(w.open_folder_button, &QPushButton::clicked, &Quellmark::open_images_folder);
  on(w.open_images_folder_action, &QAction::triggered, &Quellmark::open_images_folder);
  on(w.copy_machine_name_action, &QAction::triggered, &Quellmark::copy_machine_name_to_clipboard);
  on(w.settings_section, &ui::Section::surface_clicked, &Quellmark::copy_machine_name_to_clipboard);
  on(w.visit_website_action, &QAction::triggered, &Quellmark::visit_website);
  on(w.about_action, &QAction::triggered, &Quellmark::show_about);
  on(w.link_label, &ui::HoverLinkLabel::clicked, &Quellmark::visit_website);
  for (QCheckBox* modifier : {w.ctrl_check, w.alt_check, w.shift_check}) {
    on(modifier, &QCheckBox::clicked, &Quellmark::update_shortcut);
  }
  on(w.key_entry, &ui::CharWidthEntry::key_released, &Quellmark::update_shortcut);
  on(w.start_button, &QPushButton::clicked, &Quellmark::start_capture);
  on(w.stop_button, &QPushButton::clicked, &Quellmark::stop_capture);
  on(w.pause_button, &QPushButton::clicked, &Quellmark::toggle_pause);
  on(w.single_shot_button, &QPushButton::clicked, &Quellmark::take_single_shot);
  on(w.auto_stop_check, &QCheckBox::clicked, &Quellmark::toggle_auto_stop);
  on(w.start_intermittent_button, &QPushButton::clicked, &Quellmark::start_intermittent_capture);
  on(w.stop_intermittent_button, &QPushButton::clicked, &Quellmark::stop_intermittent_capture);
  on(w.reset_counter_button, &QPushButton::clicked, &Quellmark::reset_capture_count);
  on(w.reset_capture_count_action, &QAction::triggered, &Quellmark::reset_capture_count);
  on(w.set_screenshot_button, &QPushButton::clicked, &Quellmark::set_screenshot_area);
  on(w.set_monitor_button, &QPushButton::clicked, &Quellmark::set_monitor_area);
  on(w.same_as_screenshot_button, &QPushButton::clicked, &Quellmark::copy_screenshot_area);
  on(w.show_area_button, &QPushButton::clicked, &Quellmark::show_areas);
  on(w.show_areas_action, &QAction::triggered, &Quellmark::show_areas);
  on(w.save_button, &QPushButton::clicked, &Quellmark::save_setting);
  on(w.save_settings_action, &QAction::triggered, &Quellmark::save_setting);
  on(w.new_button, &QPushButton::clicked, &Quellmark::new_setting);
  on(w.new_setting_action, &QAction::triggered, &Quellmark::new_setting);
  on(w.delete_button, &QPushButton::clicked, &Quellmark::delete_setting);
  on(w.delete_setting_action, &QAction::triggered, &Quellmark::delete_setting);
  on(w.setting_combo, &QComboBox::activated, &Quellmark::load_selected_setting);
  connect(w.scale_down_button, &QPushButton::clicked, this, [this] { scale_window(-0.1); });
  connect(w.scale_up_button, &QPushButton::clicked, this, [this] { scale_window(0.1); });
}

void Quellmark::update_sensitivity_label() {
  const QString text = QString::number(form_.sensitivity()) + "%";
  root_->sensitivity_label->setText(text);
  root_->sensitivity_label->setAccessibleName(text);
}

double Quellmark::get_screen_scaling_factor() {
  try {
    return services_.display_scale ? services_.display_scale() : platform::system_display_scale();
  } catch (const std::exception& error) {
    print_line(std::string("Error getting screen scaling factor: ") + error.what());
    return 1.0;
  }
}

std::string Quellmark::window_geometry_text() const { return ui::geometry_text(*root_); }

void Quellmark::restore_window_geometry(const std::string& geometry) {
  try {
    ui::apply_geometry_text(*root_, geometry);
  } catch (const std::exception& error) {
    print_line(std::string("Error restoring window geometry: ") + error.what());
  }
}

void Quellmark::run() {
  try {
    print_line("Starting main application loop...");
    root_->show();
    root_->raise();
    root_->activateWindow();
    print_line("Calling mainloop()...");
    QApplication::exec();
    print_line("Mainloop ended");
  } catch (const std::exception& error) {
    print_line(std::string("Error in mainloop: ") + error.what());
  }
}

void Quellmark::on_closing() {
  try {
    save_window_geometry();
    save_setting();
    destroy_main_window();
  } catch (const std::exception& error) {
    print_line(std::string("Error during window closing: ") + error.what());
    destroy_main_window();
  }
}

void Quellmark::destroy_main_window() {
  if (!root_) return;
  // Their ticks change the window; none may come due once it is gone.
  end_capture_runs();
  root_->on_close_requested = nullptr;
  root_->hide();
  root_->deleteLater();
  root_ = nullptr;
  end_event_loop();
}

void Quellmark::end_event_loop() {
  // exit() ends the loop at once; quit() would first ask every other window (an update dialog
  // left open) to close, and one that refuses would keep the program running. Outside a
  // running loop exit() would instead make every later loop (a dialog's) return at once.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

}  // namespace qmrk
