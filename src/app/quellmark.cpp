#include "app/quellmark.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

#include "areas/desktop_screens.h"
#include "capture/capture_settings_check.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/qt_timers.h"
#include "platform/display_scale.h"
#include "settings/settings_map.h"
#include "settings/window_state.h"
#include "ui/desktop_notifier.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"
#include "ui/tray_icon.h"
#include "ui/utility_commands.h"
#include "ui/window_icon.h"
#include "update/update_checker.h"
#include "update/version.h"
#include "update/version_document.h"

namespace qmrk {

namespace fs = std::filesystem;

Quellmark::Quellmark(Services services)
    : services_(std::move(services)),
      owned_clock_(services_.clock ? nullptr : std::make_unique<SystemClock>()),
      owned_timers_(services_.timers ? nullptr : std::make_unique<QtTimers>()),
      owned_dialogs_(services_.dialogs ? nullptr : std::make_unique<ui::QtDialogs>()),
      clock_(services_.clock ? *services_.clock : *owned_clock_),
      timers_(services_.timers ? *services_.timers : *owned_timers_),
      dialogs_(services_.dialogs ? *services_.dialogs : *owned_dialogs_) {
  print_application_start_lines();
  initialize_paths();
  fs::create_directories(settings_dir_);
  instance_ = qmrk::claim_data_folder(settings_dir_, dialogs_);
  create_main_window();
  root_->create_widgets(form_);
  connect_commands();
  create_tray_and_notices();
  window_timers_.start(std::chrono::milliseconds(100), [this] { scale_window(0); });
  print_line("Finished creating widgets");
  load_settings();
  profiles_->restore_scale_and_geometry();
  load_last_selected_setting();

  root_->show();
  QCoreApplication::processEvents();

  window_timers_.start(std::chrono::milliseconds(3000), [this] { check_for_updates(); });
  window_timers_.start(std::chrono::milliseconds(1000), [this] { save_window_geometry(); });
  window_timers_.start(std::chrono::milliseconds(2000), [this] { lock_window_geometry(); });
  QCoreApplication::processEvents();
  instance_->listen(
      [this] {
        // A later start asking while this copy closes finds no window to show.
        if (root_ != nullptr) root_->restore_main_window(std::nullopt);
      },
      [this] { take_single_shot(); });
  print_line("=== Initialization complete ===");
  print_line("");
}

Quellmark::~Quellmark() {
  destroy_main_window();
  // Its bindings end with it, before the form they are bound to.
  delete window_object_.data();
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

// The desktop's token for the screen access the user granted, kept beside the profiles so that
// a later run is let in without asking again.
std::string Quellmark::stored_screen_cast_token() {
  const SettingsMap& map = settings().map();
  const auto token = map.find(kScreenCastTokenKey);
  return token != map.end() && token->is_string() ? token->get<std::string>() : std::string();
}

void Quellmark::keep_screen_cast_token(const std::string& token) {
  settings().map()[std::string(kScreenCastTokenKey)] = token;
  try {
    settings().write_plain();
  } catch (const std::exception& error) {
    log_error(std::string("Error saving the screen access: ") + error.what());
  }
}

void Quellmark::create_main_window() {
  root_ = new ui::MainWindow();
  window_object_ = root_;
  window_open_ = std::make_unique<QObject>();
  ui::MainWindow& window = *root_;
  status_ = std::make_unique<CaptureStatus>(form_, clock_, window_timers_);
  const CaptureContext context{form_, dialogs_, clock_, window_timers_, status_.get()};
  profiles_ = std::make_unique<ProfileController>(settings_file_, app_dir_, form_, dialogs_, window,
                                                  [this] { update_shortcut(); });
  pass_ =
      std::make_unique<CapturePass>(context, window, window, [this] { return screen_layout(); });
  pass_->set_screen_access({[this] { return stored_screen_cast_token(); },
                            [this](const std::string& token) { keep_screen_cast_token(token); },
                            [this] {
                              if (root_ != nullptr) root_->update();
                              QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents,
                                                              10);
                            }});
  // exit, not quit: quit first sends every window a close event, and the main window's close
  // runs on_closing, which saves the profile and the window state.
  capture_ =
      std::make_unique<CaptureControllers>(*pass_, window, context, [this] { end_event_loop(); });
  status_->attach(*capture_);
  hotkey_ = std::make_unique<SingleShotHotkey>(form_, dialogs_, window);
  commands_ = std::make_unique<ui::UtilityCommands>(form_, dialogs_, window, window_timers_,
                                                    services_.open_url, services_.open_folder);
  connect(
      hotkey_.get(), &SingleShotHotkey::pressed, window_open_.get(), [this] { take_single_shot(); },
      Qt::QueuedConnection);

  profiles_->apply_placement(
      first_window_geometry(profiles_->settings().reading(), root_->screen_size()));
  set_window_icon(*root_, app_dir_);
  declare_dpi_awareness();
  root_->hide();
}

void Quellmark::connect_commands() {
  using W = ui::MainWindow;
  const auto on = [this](void (W::*signal)(), void (Quellmark::*operation)()) {
    connect(root_, signal, this, [this, operation] { (this->*operation)(); });
  };
  on(&W::close_requested, &Quellmark::on_closing);
  on(&W::save_setting_requested, &Quellmark::save_setting);
  on(&W::new_setting_requested, &Quellmark::new_setting);
  on(&W::delete_setting_requested, &Quellmark::delete_setting);
  on(&W::setting_picked, &Quellmark::load_selected_setting);
  on(&W::browse_requested, &Quellmark::browse_save_path);
  on(&W::open_folder_requested, &Quellmark::open_images_folder);
  on(&W::copy_machine_name_requested, &Quellmark::copy_machine_name_to_clipboard);
  on(&W::visit_website_requested, &Quellmark::visit_website);
  on(&W::about_requested, &Quellmark::show_about);
  on(&W::shortcut_changed, &Quellmark::update_shortcut);
  connect(root_, &W::shortcut_typed, this,
          [this] { hotkey_->update_shortcut(SingleShotHotkey::Feedback::quiet); });
  on(&W::start_capture_requested, &Quellmark::start_capture);
  on(&W::stop_capture_requested, &Quellmark::stop_capture);
  on(&W::pause_requested, &Quellmark::toggle_pause);
  on(&W::single_shot_requested, &Quellmark::take_single_shot);
  on(&W::auto_stop_toggled, &Quellmark::toggle_auto_stop);
  on(&W::start_intermittent_requested, &Quellmark::start_intermittent_capture);
  on(&W::stop_intermittent_requested, &Quellmark::stop_intermittent_capture);
  on(&W::reset_count_requested, &Quellmark::reset_capture_count);
  on(&W::set_screenshot_area_requested, &Quellmark::set_screenshot_area);
  on(&W::set_monitor_area_requested, &Quellmark::set_monitor_area);
  on(&W::ignore_area_requested, &Quellmark::add_ignore_area);
  on(&W::clear_ignored_requested, &Quellmark::clear_ignore_areas);
  on(&W::same_as_screenshot_requested, &Quellmark::copy_screenshot_area);
  on(&W::show_areas_requested, &Quellmark::show_areas);
  on(&W::open_last_capture_requested, &Quellmark::open_last_capture);
  connect(root_, &W::scale_requested, this, [this](double change) { scale_window(change); });
}

void Quellmark::create_tray_and_notices() {
  status_->add_listener(*root_);
  tray_ = ui::TrayIcon::create_if_available();
  notifier_ = std::make_unique<ui::DesktopNotifier>(tray_.get());
  status_->set_notices(notifier_.get());
  if (!tray_) return;
  status_->add_listener(*tray_);
  using T = ui::TrayIcon;
  const auto on = [this](void (T::*signal)(), void (Quellmark::*operation)()) {
    connect(tray_.get(), signal, this, [this, operation] { (this->*operation)(); });
  };
  on(&T::start_requested, &Quellmark::start_capture);
  on(&T::stop_requested, &Quellmark::stop_capture);
  on(&T::pause_requested, &Quellmark::toggle_pause);
  on(&T::single_shot_requested, &Quellmark::take_single_shot);
  on(&T::open_folder_requested, &Quellmark::open_images_folder);
  // Queued: closing destroys the icon, which must first be done with the click.
  connect(
      tray_.get(), &T::exit_requested, this, [this] { on_closing(); }, Qt::QueuedConnection);
  connect(tray_.get(), &T::show_window_requested, this, [this] {
    if (root_ != nullptr) root_->restore_main_window(std::nullopt);
  });
}

void Quellmark::open_last_capture() {
  if (const std::optional<std::filesystem::path>& file = status_->last_capture()) {
    commands_->open_last_capture(*file);
  }
}

void Quellmark::update_sensitivity_label() { root_->update_sensitivity_label(form_.sensitivity()); }

double Quellmark::screen_scale(const platform::ScreenRect& screen) {
  try {
    return services_.display_scale ? services_.display_scale(screen)
                                   : platform::monitor_display_scale(screen);
  } catch (const std::exception& error) {
    log_error(std::string("Error getting screen scaling factor: ") + error.what());
    return 1.0;
  }
}

ScreenLayout Quellmark::screen_layout() {
  return desktop_layout(
      [this](const platform::ScreenRect& screen) { return screen_scale(screen); });
}

double Quellmark::get_screen_scaling_factor() {
  const ScreenLayout layout = screen_layout();
  return layout.screens.empty() ? layout.scale_without_screens : layout.screens.front().scale;
}

std::string Quellmark::window_geometry_text() const { return root_->window_geometry_text(); }

void Quellmark::restore_window_geometry(const std::string& geometry) {
  root_->restore_window_geometry(geometry);
}

bool Quellmark::validate_capture_settings() {
  return qmrk::validate_capture_settings(form_, dialogs_);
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
    log_error(std::string("Error in mainloop: ") + error.what());
  }
}

void Quellmark::on_closing() {
  try {
    save_window_geometry();
    save_setting();
    destroy_main_window();
  } catch (const std::exception& error) {
    log_error(std::string("Error during window closing: ") + error.what());
    destroy_main_window();
  }
}

void Quellmark::destroy_main_window() {
  if (root_ == nullptr) return;  // already closed
  // Their ticks change the window; none may come due once it is gone.
  capture_->end_all();
  status_->remove_all_listeners();
  notifier_->set_tray(nullptr);
  tray_.reset();
  window_timers_.cancel_all();
  // The checker first: once it is gone no answer of the check can come.
  update_checker_.reset();
  window_open_.reset();
  root_->retire();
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

void Quellmark::begin_area_selection(const std::string& area_type) {
  const std::string geometry = window_geometry_text();
  root_->showMinimized();
  window_timers_.start(std::chrono::milliseconds(1000),
                       [this, area_type, geometry] { start_area_selection(area_type, geometry); });
}

void Quellmark::start_area_selection(const std::string& area_type,
                                     const std::string& restore_geometry) {
  const ScreenLayout layout = screen_layout();
  std::function<void(std::string)> store;
  std::vector<platform::ScreenRect> guides;
  if (area_type == "ignore") {
    guides = ignore_guides(layout);
    store = [this](std::string area_text) {
      std::vector<std::string> areas = form_.ignore_areas_var.get();
      areas.push_back(std::move(area_text));
      form_.ignore_areas_var.set(std::move(areas));
    };
  } else {
    Observable<std::string>& area =
        area_type == "screenshot" ? form_.screenshot_area_var : form_.monitor_area_var;
    store = [&area](std::string area_text) { area.set(std::move(area_text)); };
  }
  root_->open_selection_overlay(area_type, layout, std::move(store), restore_geometry, guides);
}

// An ignored area is drawn inside the monitor area: the overlay shows where that lies, and the
// areas ignored already.
std::vector<platform::ScreenRect> Quellmark::ignore_guides(const ScreenLayout& layout) const {
  std::vector<std::string> shown = form_.ignore_areas_var.get();
  shown.insert(shown.begin(), form_.monitor_area_var.get());
  std::vector<platform::ScreenRect> guides;
  for (const std::string& text : shown) {
    try {
      guides.push_back(area_to_physical(parse_area(text), layout));
    } catch (const std::exception&) {
      // Unset or unreadable: nothing to show.
    }
  }
  return guides;
}

void Quellmark::clear_ignore_areas() { form_.ignore_areas_var.set({}); }

void Quellmark::browse_save_path() {
  if (const std::optional<std::string> folder = root_->choose_folder()) {
    form_.save_path_var.set(*folder);
  }
}

void Quellmark::copy_screenshot_area() {
  form_.monitor_area_var.set(form_.screenshot_area_var.get());
}

void Quellmark::show_areas() {
  root_->open_area_display([this] { return screen_layout(); },
                           {form_.screenshot_area_var.get(), form_.monitor_area_var.get(),
                            form_.ignore_areas_var.get()});
}

void Quellmark::check_for_updates() {
  update_checker_ = std::make_unique<UpdateChecker>(
      services_.update_url.empty() ? std::string(kUpdateCheckUrl) : services_.update_url,
      std::string(kDefaultDownloadUrl), services_.update_ca_file);
  // Called from the event loop; the checker goes before the window, so the window is there.
  update_checker_->start([this](const UpdateInfo& info) {
    _show_update_dialog(info.version, info.download_url, info.release_notes);
  });
}

bool Quellmark::_is_newer_version(const std::string& latest, const std::string& current) {
  return is_newer_version(latest, current);
}

}  // namespace qmrk
