#include "app/quellmark.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <exception>

#include "core/log.h"
#include "platform/display_scale.h"
#include "settings/window_state.h"
#include "ui/font_pass.h"
#include "ui/window_icon.h"
#include "update/version_document.h"

namespace qmrk {

Quellmark::Quellmark(Services services) : services_(std::move(services)) {
  print_application_start_lines();
  paths_ = resolve_data_paths(services_.app_dir, services_.per_user_dir);
  std::filesystem::create_directories(paths_.data_dir);
  instance_ = qmrk::claim_data_folder(paths_.data_dir, dialogs_);
  ui::set_application_font();
  create_main_window();
  root_->create_widgets(form_);
  connect_commands();
  status_->add_listener(*root_);
  desktop_ = std::make_unique<ui::DesktopPresence>(*status_, *root_);
  window_timers_.start(std::chrono::milliseconds(100), [this] { scale_window(0); });
  print_line("Finished creating widgets");
  load_settings();
  profiles_->restore_scale_and_geometry();
  load_last_selected_setting();

  root_->show();
  QCoreApplication::processEvents();

  updates_->arm();
  window_timers_.start(std::chrono::milliseconds(1000), [this] { save_window_geometry(); });
  window_timers_.start(std::chrono::milliseconds(2000), [this] { lock_window_geometry(); });
  QCoreApplication::processEvents();
  instance_->listen(
      [this] {
        // A later start asking while this copy closes finds no window to show.
        if (root_ != nullptr) root_->restore_main_window(std::nullopt);
      },
      [this] {
        // Nor a single shot: the pass reports to the window.
        if (root_ != nullptr) take_single_shot();
      });
  print_line("=== Initialization complete ===");
  print_line("");
}

Quellmark::~Quellmark() {
  destroy_main_window();
  // Its bindings end with it, before the form they are bound to.
  delete window_object_.data();
}

void Quellmark::create_main_window() {
  root_ = new ui::MainWindow();
  window_object_ = root_;
  window_open_ = std::make_unique<QObject>();
  ui::MainWindow& window = *root_;
  status_ = std::make_unique<CaptureStatus>(form_, clock_, window_timers_);
  const CaptureContext context{form_, dialogs_, clock_, window_timers_, status_.get()};
  profiles_ = std::make_unique<ProfileController>(paths_.settings_file, paths_.app_dir, form_,
                                                  dialogs_, window, [this] { update_shortcut(); });
  pass_ =
      std::make_unique<CapturePass>(context, window, window, [this] { return screen_layout(); });
  pass_->set_screen_access(
      {[this] { return settings().screen_cast_token(); },
       [this](const std::string& token) { settings().keep_screen_cast_token(token); },
       [this] {
         if (root_ != nullptr) root_->update();
         QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
       }});
  // exit, not quit: quit first sends every window a close event, and the main window's close
  // runs on_closing, which saves the profile and the window state.
  capture_ =
      std::make_unique<CaptureControllers>(*pass_, window, context, [this] { end_event_loop(); });
  status_->attach(*capture_);
  hotkey_ = std::make_unique<SingleShotHotkey>(form_, dialogs_, window);
  commands_ = std::make_unique<ui::UtilityCommands>(form_, dialogs_, window, window_timers_,
                                                    services_.open_url, services_.open_folder);
  areas_ = std::make_unique<AreaController>(form_, window_timers_, window,
                                            [this] { return screen_layout(); });
  updates_ = std::make_unique<StartupUpdateCheck>(
      window_timers_, services_.update_url, services_.update_ca_file, [this](UpdateInfo info) {
        // From the event loop, while the window is open: the check stops before it closes.
        _show_update_dialog(info.version, info.download_url, info.release_notes);
      });
  connect(
      hotkey_.get(), &SingleShotHotkey::pressed, window_open_.get(), [this] { take_single_shot(); },
      Qt::QueuedConnection);

  profiles_->apply_placement(
      first_window_geometry(profiles_->settings().reading(), root_->screen_size()));
  set_window_icon(*root_, paths_.app_dir);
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
  desktop_->retire();
  window_timers_.cancel_all();
  // The check first: once it is gone no answer of it can come.
  updates_->stop();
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

}  // namespace qmrk
