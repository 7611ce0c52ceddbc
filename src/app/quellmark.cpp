#include "app/quellmark.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <cstring>
#include <exception>

#include "areas/overlay_window.h"
#include "capture/picture_preview.h"
#include "core/identity.h"
#include "core/log.h"
#include "platform/desktop_session.h"
#include "platform/display_scale.h"
#include "platform/process_info.h"
#include "settings/window_state.h"
#include "ui/font_pass.h"
#include "ui/last_capture_button.h"
#include "ui/tray_icon.h"
#include "ui/window_icon.h"
#include "update/version_document.h"

namespace qmrk {

namespace {
// How long a start in the tray waits for the desktop's tray to come up (a login starts the
// tray's host and the program side by side); past that the window stays minimised.
constexpr std::chrono::minutes kTrayPatience(2);
}  // namespace

Quellmark::Quellmark(Services services, StartOptions start)
    : services_(std::move(services)), start_(std::move(start)) {
  print_application_start_lines();
  paths_ = resolve_data_paths(services_.app_dir, services_.per_user_dir);
  std::filesystem::create_directories(paths_.data_dir);
  instance_ = qmrk::claim_data_folder(paths_.data_dir, dialogs_);
  ui::set_application_font();
  create_main_window();
  create_parts();
  window_->create_widgets(form_);
  window_->pace_drawing(window_timers_);
  connect_commands();
  connect_last_capture_preview();
  status_->add_listener(*window_);
  status_->add_listener(*folder_keeper_);
  status_->add_listener(*after_capture_);
  if (!paths_.notice.empty()) status_->add_program_note(paths_.notice, true);
  // Whichever comes first, this or the log file's opening.
  set_log_file_trouble_handler([this](const std::string& reason) {
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
          status_->add_program_note(
              "The log file cannot be written (" + reason + "): logging to the console only", true);
        },
        Qt::QueuedConnection);
  });
  desktop_ = std::make_unique<ui::DesktopPresence>(*status_, *window_);
  print_line("Finished creating widgets");
  profiles_->load_settings();
  profiles_->restore_scale_and_geometry();
  profiles_->load_last_selected_setting();
  show_session_start();
  remote_ = std::make_unique<RemoteControl>(form_, *profiles_, *capture_, *status_);
  connect_tray();
  if (start_.profile) start_asked_watch();

  // Shown here; drawn once the event loop runs.
  show_window_at_start();
  profiles_->settle_window_state();
  updates_->arm();
  instance_->listen(
      [this] {
        // A later start asking while this copy closes finds no window to show.
        if (window_ != nullptr) window_->restore_main_window(std::nullopt);
      },
      [this] {
        // Nor a single shot: the pass reports to the window.
        if (window_ != nullptr) take_single_shot();
      });
  instance_->set_command_handler([this](const std::string& command, const std::string& argument) {
    if (window_ == nullptr) return SingleInstance::RemoteAnswer{"closing", {}};
    return remote_->answer(command, argument);
  });
  endings_ = std::make_unique<EndingRequests>([this](const std::string&) { on_closing(); },
                                              [this] {
                                                if (window_ == nullptr) return;
                                                profiles_->save_window_geometry();
                                                profiles_->save_setting();
                                              });
  print_line("=== Initialization complete ===");
  print_line("");
}

Quellmark::~Quellmark() {
  set_log_file_trouble_handler({});
  // The overlays' pictures came through the capture pass, which goes with this object.
  OverlayWindow::set_still_picture_source(nullptr);
  destroy_main_window();
  // Its bindings end with it, before the form they are bound to.
  delete window_object_.data();
}

void Quellmark::create_main_window() {
  window_ = new ui::MainWindow();
  window_object_ = window_;
  window_open_ = std::make_unique<QObject>();
  set_window_icon(*window_, paths_.app_dir);
  declare_dpi_awareness();
  window_->hide();
}

void Quellmark::show_window_at_start() {
  if (!start_.minimized) {
    window_->show();
  } else if (tray() != nullptr) {
    // Hidden: the tray's "Show QMRK" brings it.
    print_line("Started in the tray");
  } else {
    window_->showMinimized();
    // At login the tray's host may start after the program: the window goes into the tray once
    // there is one, as the start asked.
    desktop_->wait_for_tray(window_timers_, kTrayPatience, [this] { tray_came_up(); });
  }
}

void Quellmark::tray_came_up() {
  connect_tray();
  // Brought back meanwhile: the user has it where it is.
  if (!window_->isMinimized()) return;
  window_->hide();
  print_line("Started in the tray, which came up after the program");
}

void Quellmark::start_asked_watch() {
  const std::string& profile = *start_.profile;
  // The file was looked at before the window; it may have changed since.
  if (!is_profile_name(settings().profile_names(), profile)) {
    log_warning(unknown_profile_text(profile, settings().profile_names()) +
                ": no watch was started");
    return;
  }
  if (form_.setting_var.get() != profile) {
    form_.setting_var.set(profile);
    profiles_->load_selected_setting();
  }
  print_line("Starting a watch with the profile " + profile + ", as the command line asked");
  QMetaObject::invokeMethod(
      window_open_.get(), [this] { capture_->watch.start_capture(); }, Qt::QueuedConnection);
}

void Quellmark::connect_last_capture_preview() {
  // The preview of the last capture from the pixels still in memory, not from the file.
  window_->findChild<ui::LastCaptureButton*>("last_capture_button")
      ->set_picture_source([this](QSize bound) {
        const platform::RgbImage* picture = pass_->engine().last_saved_picture();
        if (picture == nullptr) return QImage();
        const platform::RgbImage preview =
            capture::preview_of(*picture, bound.width(), bound.height());
        QImage image(preview.width, preview.height, QImage::Format_RGB888);
        const auto row_bytes = static_cast<std::size_t>(preview.width) * 3;
        for (int y = 0; y < preview.height; ++y) {
          std::memcpy(image.scanLine(y),
                      preview.rgb.data() + static_cast<std::size_t>(y) * row_bytes, row_bytes);
        }
        return image;
      });
}

void Quellmark::create_parts() {
  ui::MainWindow& window = *window_;
  status_ = std::make_unique<CaptureStatus>(form_, clock_, window_timers_);
  const CaptureContext context{form_, dialogs_, clock_, window_timers_, status_.get()};
  profiles_ = std::make_unique<ProfileController>(paths_.settings_file, paths_.app_dir, form_,
                                                  dialogs_, window, window_timers_,
                                                  [this] { hotkey_->update_shortcut(); });
  profiles_->place_window();
  pass_screens_ = std::make_unique<ScreenLayoutCache>(services_.display_scale);
  privacy_ = std::make_unique<capture::PrivacyPause>(form_, [this] { status_->privacy_changed(); });
  status_->set_privacy_pause(privacy_.get());
  pass_ = std::make_unique<CapturePass>(
      context, window, window, [this]() -> const ScreenLayout& { return pass_screens_->layout(); });
  pass_->set_privacy_pause(privacy_.get());
  pass_->set_screen_access(
      {[this] { return settings().screen_cast_token(); },
       [this](const std::string& token) { settings().keep_screen_cast_token(token); },
       [this](bool user_input) {
         if (window_ != nullptr) window_->update();
         // While the desktop is asked, "Stop" (and the rest of the window) answers; a capture
         // asked for meanwhile is skipped, as one is while any pass runs.
         QCoreApplication::processEvents(
             user_input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 10);
       },
       [this] {
         return capture_ != nullptr &&
                (capture_->watch.capture_active() || capture_->intermittent.intermittent_active());
       },
       [this] { return window_ == nullptr; }});
  // "Close QMRK on completion" closes as the window's close does, saving first; after the
  // countdown's own step has ended, since closing ends every run.
  capture_ = std::make_unique<CaptureControllers>(*pass_, window, context, [this] {
    QMetaObject::invokeMethod(
        this, [this] { on_closing(); }, Qt::QueuedConnection);
  });
  status_->attach(*capture_);
  after_capture_ = std::make_unique<capture::AfterCaptureCommand>(
      form_, [this](const std::string& text) { status_->after_capture_failed(text); });
  folder_keeper_ =
      std::make_unique<capture::CaptureFolderKeeper>(form_, [this](const std::string& reason) {
        if (!capture_->watch.capture_active()) return false;
        // After the pass that saved has reported: the watch ends between passes.
        QMetaObject::invokeMethod(
            window_open_.get(),
            [this, reason] { capture_->watch.stop_capture(RunEnd::failure, reason); },
            Qt::QueuedConnection);
        return true;
      });
  hotkey_ = std::make_unique<SingleShotHotkey>(form_, dialogs_, window);
  commands_ = std::make_unique<ui::UtilityCommands>(form_, dialogs_, window, window_timers_,
                                                    services_.open_url, services_.open_folder);
  hotkey_->set_unavailable_notice({[this] { return settings().hotkeys_unavailable_told(); },
                                   [this] { settings().remember_hotkeys_unavailable_told(); },
                                   [this](const std::string& note) {
                                     status_->add_lasting_note(note);
                                     commands_->add_about_note(note);
                                   }});
  std::string program;
  try {
    program = platform::executable_path();
  } catch (const std::exception& error) {
    // Then no entry can be written: the box says the command has no program.
    log_error(std::string("Error finding the program's path: ") + error.what());
  }
  session_start_ = std::make_unique<SessionStartChoice>(
      program, platform::SessionStartEntry{std::string(kAppId), "QMRK"}, dialogs_);
  areas_ = std::make_unique<AreaController>(form_, window_timers_, window,
                                            [this] { return screen_layout(); });
  updates_ = std::make_unique<StartupUpdateCheck>(
      window_timers_, services_.update_url, services_.update_ca_file, [this](UpdateInfo info) {
        // From the event loop, while the window is open: the check stops before it closes.
        commands_->show_update_dialog(info.version, info.download_url, info.release_notes);
      });
  connect(
      hotkey_.get(), &SingleShotHotkey::pressed, window_open_.get(), [this] { take_single_shot(); },
      Qt::QueuedConnection);
}

void Quellmark::connect_commands() {
  using W = ui::MainWindow;
  // Each command goes straight to the part that does it.
  const auto on = [this](void (W::*signal)(), auto command) {
    connect(window_, signal, this, command);
  };
  on(&W::close_requested, [this] { on_closing(); });
  on(&W::window_close_requested, [this] { close_window(); });
  on(&W::save_setting_requested, [this] { profiles_->save_setting(); });
  on(&W::new_setting_requested, [this] { profiles_->new_setting(); });
  on(&W::delete_setting_requested, [this] { delete_setting(); });
  on(&W::settings_menu_opening, [this] { show_session_start(); });
  on(&W::session_start_toggled, [this] {
    session_start_->toggle(form_.setting_var.get(), settings().profile_names());
    show_session_start();
  });
  on(&W::setting_picked, [this] { profiles_->load_selected_setting(); });
  on(&W::browse_requested, [this] { commands_->browse_save_path(); });
  on(&W::open_folder_requested, [this] { commands_->open_images_folder(); });
  on(&W::copy_machine_name_requested, [this] { commands_->copy_machine_name_to_clipboard(); });
  on(&W::visit_website_requested, [this] { commands_->visit_website(); });
  on(&W::about_requested, [this] { commands_->show_about(); });
  on(&W::export_pdf_requested, [this] { commands_->export_captures_pdf(); });
  on(&W::open_last_capture_requested,
     [this] { commands_->open_last_capture(status_->last_capture()); });
  on(&W::shortcut_changed, [this] { hotkey_->update_shortcut(); });
  on(&W::start_capture_requested, [this] { capture_->watch.start_capture(); });
  on(&W::stop_capture_requested, [this] { capture_->watch.stop_capture(); });
  on(&W::pause_requested, [this] { capture_->watch.toggle_pause(); });
  on(&W::auto_stop_toggled, [this] { capture_->countdown.toggle_auto_stop(); });
  on(&W::start_intermittent_requested,
     [this] { capture_->intermittent.start_intermittent_capture(); });
  on(&W::stop_intermittent_requested,
     [this] { capture_->intermittent.stop_intermittent_capture(); });
  on(&W::single_shot_requested, [this] { pass_->take_single_shot(); });
  on(&W::reset_count_requested, [this] { pass_->reset_capture_count(); });
  if (platform::wayland_session()) {
    OverlayWindow::set_still_picture_source(
        [this](const platform::ScreenRect& rect) { return pass_->still_picture(rect); });
    window_->add_shared_screen_choice();
    on(&W::choose_shared_screen_requested, [this] { pass_->forget_screen_access(); });
  }
  on(&W::set_screenshot_area_requested, [this] { areas_->begin_area_selection("screenshot"); });
  on(&W::set_monitor_area_requested, [this] { areas_->begin_area_selection("monitor"); });
  // One more rectangle inside the monitor area whose changes do not count.
  on(&W::ignore_area_requested, [this] { areas_->begin_area_selection("ignore"); });
  on(&W::clear_ignored_requested, [this] { areas_->clear_ignore_areas(); });
  on(&W::same_as_screenshot_requested, [this] { areas_->copy_screenshot_area(); });
  on(&W::show_areas_requested, [this] { areas_->show_areas(); });
  connect(window_, &W::scale_requested, this,
          [this](double change) { profiles_->scale_window(change); });
}

void Quellmark::show_session_start() {
  const SessionStartShown shown =
      session_start_->shown(form_.setting_var.get(), settings().profile_names());
  window_->show_session_start(shown.on, shown.caption);
}

void Quellmark::delete_setting() {
  const std::string name = form_.setting_var.get();
  profiles_->delete_setting();
  if (!name.empty() && !is_profile_name(settings().profile_names(), name)) {
    session_start_->profile_deleted(name);
  }
}

void Quellmark::close_window() {
  if (window_ == nullptr) return;  // already closed
  const bool running =
      capture_->watch.capture_active() || capture_->intermittent.intermittent_active();
  if (tray() == nullptr || !running) {
    on_closing();
    return;
  }
  const ui::CloseChoice choice = window_->ask_close_during_watch();
  // Closed meanwhile from elsewhere (the tray's Exit, a signal): nothing left to do.
  if (window_ == nullptr) return;
  switch (choice) {
    case ui::CloseChoice::keep_watching:
      window_->hide();
      print_line("The window went to the tray; the watch goes on");
      break;
    case ui::CloseChoice::quit:
      on_closing();
      break;
    case ui::CloseChoice::cancel:
      break;
  }
}

void Quellmark::connect_tray() {
  ui::TrayIcon* icon = tray();
  if (icon == nullptr) return;
  connect(icon, &ui::TrayIcon::menu_opening, this, [this] { show_tray_profiles(); });
  connect(icon, &ui::TrayIcon::profile_start_requested, this,
          [this](const std::string& profile) { start_from_tray(profile); });
  show_tray_profiles();
}

void Quellmark::show_tray_profiles() {
  if (tray() == nullptr) return;
  std::optional<std::string> watched;
  if (capture_->watch.capture_active()) watched = form_.setting_var.get();
  tray()->set_profiles(settings().profile_names(), watched);
}

void Quellmark::start_from_tray(const std::string& profile) {
  const SingleInstance::RemoteAnswer answer = remote_->start(profile, "from the tray menu");
  // The watch's own start tells its failures in a box; these are the refusals made before it.
  if (answer.word == "refused" || answer.word == "unknown-profile") {
    dialogs_.error("Error",
                   "Could not start watching with the setting '" + profile + "': " + answer.text);
  }
}

void Quellmark::run() {
  try {
    print_line("Starting main application loop...");
    if (!start_.minimized) {
      window_->show();
      window_->raise();
      window_->activateWindow();
    }
    print_line("Calling mainloop()...");
    QApplication::exec();
    print_line("Mainloop ended");
  } catch (const std::exception& error) {
    log_error(std::string("Error in mainloop: ") + error.what());
  }
}

void Quellmark::on_closing() {
  if (window_ == nullptr) return;  // already closed
  try {
    profiles_->save_window_geometry();
    profiles_->save_setting();
    destroy_main_window();
  } catch (const std::exception& error) {
    log_error(std::string("Error during window closing: ") + error.what());
    destroy_main_window();
  }
}

void Quellmark::destroy_main_window() {
  if (window_ == nullptr) return;  // already closed
  // Closing waits for a file still being written: it is saved, or said not to be.
  pass_->finish_saving();
  // Their ticks change the window; none may come due once it is gone.
  capture_->end_all();
  status_->remove_all_listeners();
  desktop_->retire();
  window_timers_.cancel_all();
  // The check first: once it is gone no answer of it can come.
  updates_->stop();
  window_open_.reset();
  window_->retire();
  window_->deleteLater();
  window_ = nullptr;
  end_event_loop();
}

void Quellmark::end_event_loop() {
  // exit() ends the loop at once; quit() would first ask every other window (an update dialog
  // left open) to close, and one that refuses would keep the program running. Outside a
  // running loop exit() would instead make every later loop (a dialog's) return at once.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

}  // namespace qmrk
