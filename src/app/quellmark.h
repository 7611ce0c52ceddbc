#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/process_start.h"
#include "app/services.h"
#include "app/single_instance.h"
#include "areas/area_controller.h"
#include "areas/desktop_screens.h"
#include "capture/capture_controllers.h"
#include "capture/capture_pass.h"
#include "capture/capture_settings_check.h"
#include "capture/capture_status.h"
#include "capture/single_shot_hotkey.h"
#include "core/paths.h"
#include "core/screen_layout.h"
#include "core/timer_scope.h"
#include "settings/profile_controller.h"
#include "ui/desktop_presence.h"
#include "ui/main_window.h"
#include "ui/utility_commands.h"
#include "update/startup_update_check.h"
#include "update/version.h"

namespace qmrk {

// The application object: builds the main window and the parts that do the work (the
// profiles, the capture pass, the watch and its kin, the hotkey, the areas, the small
// commands, the update check, the tray and the notices), connects them, and runs start-up and
// shutdown. Each operation keeps its name here and is done by the part that owns it. Once the
// window has closed, nothing that needs it runs any more: its timers are cancelled and the
// calls posted for it are dropped.
class Quellmark : public QObject {
  Q_OBJECT
 public:
  explicit Quellmark(Services services = {});
  ~Quellmark() override;

  // Runs the event loop until the window is closed or the loop is asked to stop.
  void run();
  void on_closing();

  void restore_window_geometry(const std::string& geometry) {
    root_->restore_window_geometry(geometry);
  }
  std::string window_geometry_text() const { return root_->window_geometry_text(); }
  // The primary screen's display scale.
  double get_screen_scaling_factor() { return screen_layout().primary_scale(); }
  // The screens of the desktop with their display scales, asked afresh.
  ScreenLayout screen_layout() { return program_screen_layout(services_.display_scale); }

  // Small commands of the menus and buttons.
  void browse_save_path() { commands_->browse_save_path(); }
  void open_images_folder() { commands_->open_images_folder(); }
  void open_last_capture() { commands_->open_last_capture(status_->last_capture()); }
  void copy_machine_name_to_clipboard() { commands_->copy_machine_name_to_clipboard(); }
  std::string get_machine_name() { return commands_->get_machine_name(); }
  void visit_website() { commands_->visit_website(); }
  std::size_t folder_openers_running() const { return commands_->folder_openers_running(); }

  // The capture pass and the watch, countdown and intermittent run around it.
  void perform_capture() { pass_->perform_capture(); }
  bool validate_capture_settings() { return qmrk::validate_capture_settings(form_, dialogs_); }
  void start_capture() { capture_->watch.start_capture(); }
  void capture_loop() { capture_->watch.capture_loop(); }
  void stop_capture() { capture_->watch.stop_capture(); }
  void toggle_pause() { capture_->watch.toggle_pause(); }
  void toggle_auto_stop() { capture_->countdown.toggle_auto_stop(); }
  void countdown_timer() { capture_->countdown.countdown_timer(); }
  void start_intermittent_capture() { capture_->intermittent.start_intermittent_capture(); }
  void stop_intermittent_capture() { capture_->intermittent.stop_intermittent_capture(); }
  void schedule_next_capture() { capture_->intermittent.schedule_next_capture(); }
  void reset_capture_count() { pass_->reset_capture_count(); }
  int capture_count() const { return pass_->engine().capture_count(); }
  const capture::CaptureEngine& capture_engine() const { return pass_->engine(); }
  const CaptureControllers& capture_controllers() const { return *capture_; }
  // The status line, the change meter's passes and the notices of the runs.
  const CaptureStatus& capture_status() const { return *status_; }
  // The tray icon while the window is open and the desktop has a tray; none otherwise.
  ui::TrayIcon* tray() const { return desktop_->tray(); }
  ui::DesktopNotifier& notifier() const { return desktop_->notifier(); }

  // Profiles, the settings file and the window's place and font scale.
  void load_settings() { profiles_->load_settings(); }
  void save_setting() { profiles_->save_setting(); }
  void new_setting() { profiles_->new_setting(); }
  void load_selected_setting() { profiles_->load_selected_setting(); }
  void load_last_selected_setting() { profiles_->load_last_selected_setting(); }
  void delete_setting() { profiles_->delete_setting(); }
  void save_window_geometry() { profiles_->save_window_geometry(); }
  void lock_window_geometry() { profiles_->lock_window_geometry(); }
  void scale_window(double scale_change) { profiles_->scale_window(scale_change); }
  void apply_font_scaling(double scale) { profiles_->apply_font_scaling(scale); }
  double scale_factor() const { return profiles_->scale_factor(); }
  SettingsStore& settings() { return profiles_->settings(); }

  // The update check, three seconds after start, and the About dialog.
  void check_for_updates() { updates_->check_now(); }
  static bool _is_newer_version(const std::string& latest, const std::string& current) {
    return is_newer_version(latest, current);
  }
  void _show_update_dialog(const std::string& version, const std::string& download_url,
                           const std::string& release_notes) {
    commands_->show_update_dialog(version, download_url, release_notes);
  }
  void show_about() { commands_->show_about(); }

  // The two areas: chosen by dragging on the screen, shown on the screen.
  void set_screenshot_area() { areas_->begin_area_selection("screenshot"); }
  void set_monitor_area() { areas_->begin_area_selection("monitor"); }
  // One more rectangle inside the monitor area whose changes do not count.
  void add_ignore_area() { areas_->begin_area_selection("ignore"); }
  void clear_ignore_areas() { areas_->clear_ignore_areas(); }
  void start_area_selection(const std::string& area_type, const std::string& restore_geometry) {
    areas_->start_area_selection(area_type, restore_geometry);
  }
  void copy_screenshot_area() { areas_->copy_screenshot_area(); }
  void show_areas() { areas_->show_areas(); }

  // The system-wide single-shot hotkey, built from the shortcut section.
  void update_shortcut() { hotkey_->update_shortcut(); }
  void take_single_shot() { pass_->take_single_shot(); }
  const std::optional<std::string>& current_shortcut() const { return hotkey_->current_shortcut(); }

  FormState& form() { return form_; }
  // The main window while it is open; none once it has closed.
  ui::MainWindow* window() const { return root_; }
  const std::filesystem::path& app_dir() const { return paths_.app_dir; }
  const std::filesystem::path& data_dir() const { return paths_.data_dir; }
  const std::filesystem::path& settings_file() const { return paths_.settings_file; }

 private:
  void create_main_window();
  void connect_commands();
  void destroy_main_window();
  // Ends the event loop, and only that: nothing is saved or closed on the way.
  void end_event_loop();

  Services services_;
  ServiceDefaults defaults_{services_};
  Clock& clock_{*services_.clock};
  Dialogs& dialogs_{*services_.dialogs};
  // The timers whose work needs the window: cancelled when it closes.
  TimerScope window_timers_{*services_.timers};
  DataPaths paths_;

  FormState form_;
  std::unique_ptr<SingleInstance> instance_;
  ui::MainWindow* root_ = nullptr;
  // The window object until it is really gone, which may be after it closed.
  QPointer<ui::MainWindow> window_object_;
  // The receiver of what other threads post for the window; gone when the window closes,
  // and with it whatever was still on its way.
  std::unique_ptr<QObject> window_open_;

  std::unique_ptr<ProfileController> profiles_;
  std::unique_ptr<CaptureStatus> status_;
  std::unique_ptr<CapturePass> pass_;
  std::unique_ptr<CaptureControllers> capture_;
  std::unique_ptr<SingleShotHotkey> hotkey_;
  std::unique_ptr<ui::UtilityCommands> commands_;
  std::unique_ptr<AreaController> areas_;
  std::unique_ptr<StartupUpdateCheck> updates_;
  std::unique_ptr<ui::DesktopPresence> desktop_;
};

}  // namespace qmrk
