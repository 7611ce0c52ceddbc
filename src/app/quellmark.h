#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/ending_requests.h"
#include "app/process_start.h"
#include "app/remote_control.h"
#include "app/services.h"
#include "app/single_instance.h"
#include "areas/area_controller.h"
#include "areas/desktop_screens.h"
#include "capture/after_capture.h"
#include "capture/capture_controllers.h"
#include "capture/capture_pass.h"
#include "capture/capture_settings_check.h"
#include "capture/capture_status.h"
#include "capture/folder_limits.h"
#include "capture/privacy_pause.h"
#include "capture/single_shot_hotkey.h"
#include "core/paths.h"
#include "core/screen_layout.h"
#include "core/timer_scope.h"
#include "settings/profile_controller.h"
#include "settings/session_start_choice.h"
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
  // start: what the command line asked of the window's start (a watch with a profile, the
  // window in the tray).
  explicit Quellmark(Services services = {}, StartOptions start = {});
  ~Quellmark() override;

  // Runs the event loop until the window is closed or the loop is asked to stop.
  void run();
  void on_closing();

  // The window's place as a geometry text, and putting it there.
  void restore_window_geometry(const std::string& geometry) {
    window_->restore_window_geometry(geometry);
  }
  std::string window_geometry_text() const { return window_->window_geometry_text(); }

  // The capture pass and the single shot, and the runs around them.
  void take_single_shot() { pass_->take_single_shot(); }
  int capture_count() const { return pass_->engine().capture_count(); }
  const capture::CaptureEngine& capture_engine() const { return pass_->engine(); }
  const CaptureControllers& capture_controllers() const { return *capture_; }
  // The system-wide single-shot hotkey, built from the shortcut section.
  void update_shortcut() { hotkey_->update_shortcut(); }
  const std::optional<std::string>& current_shortcut() const { return hotkey_->current_shortcut(); }
  // Selecting an area on the screen, once the window is out of the way.
  void start_area_selection(const std::string& area_type, const std::string& restore_geometry) {
    areas_->start_area_selection(area_type, restore_geometry);
  }

  // Profiles, the settings file and the window's font scale.
  double scale_factor() const { return profiles_->scale_factor(); }
  SettingsStore& settings() { return profiles_->settings(); }

  // Whether the program of "Run after each capture" still runs.
  bool after_capture_running() const { return after_capture_->running(); }
  // Folder openers started by "Open Folder" that have not ended yet.
  std::size_t folder_openers_running() const { return commands_->folder_openers_running(); }
  ui::UtilityCommands& commands() { return *commands_; }
  // The tray icon while the window is open and the desktop has a tray; none otherwise.
  ui::TrayIcon* tray() const { return desktop_->tray(); }
  ui::DesktopNotifier& notifier() const { return desktop_->notifier(); }

  // A capture pass's file is being written (on a thread of its own).
  bool saving() const { return pass_->saving(); }

  FormState& form() { return form_; }
  // The main window while it is open; none once it has closed.
  ui::MainWindow* window() const { return window_; }
  const std::filesystem::path& app_dir() const { return paths_.app_dir; }
  const std::filesystem::path& data_dir() const { return paths_.data_dir; }
  const std::filesystem::path& settings_file() const { return paths_.settings_file; }

 private:
  void create_main_window();
  void connect_last_capture_preview();
  void create_parts();
  // The window as the command line asked: shown, in the tray or minimised.
  void show_window_at_start();
  // A start in the tray found none: the tray the desktop put up since, with the window in it.
  void tray_came_up();
  // --start PROFILE: the profile picked before the window shows, its watch started once the
  // event loop runs.
  void start_asked_watch();
  void connect_commands();
  // Settings > "Start with the desktop session" shows what the entry on the disk starts.
  void show_session_start();
  void delete_setting();
  // The frame's close button or "Close": during a watch, with a tray, asks whether the watch
  // goes on in the tray; otherwise closes as on_closing does.
  void close_window();
  // The tray's "Start with Profile": its profiles, and a watch with one of them as --start
  // starts it.
  void connect_tray();
  void show_tray_profiles();
  void start_from_tray(const std::string& profile);
  // The screens of the desktop with their display scales, asked afresh.
  ScreenLayout screen_layout() { return program_screen_layout(services_.display_scale); }
  void destroy_main_window();
  // Ends the event loop, and only that: nothing is saved or closed on the way.
  void end_event_loop();

  Services services_;
  StartOptions start_;
  ServiceDefaults defaults_{services_};
  Clock& clock_{*services_.clock};
  Dialogs& dialogs_{*services_.dialogs};
  // The timers whose work needs the window: cancelled when it closes.
  TimerScope window_timers_{*services_.timers};
  DataPaths paths_;

  FormState form_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<EndingRequests> endings_;
  ui::MainWindow* window_ = nullptr;
  // The window object until it is really gone, which may be after it closed.
  QPointer<ui::MainWindow> window_object_;
  // The receiver of what other threads post for the window; gone when the window closes,
  // and with it whatever was still on its way.
  std::unique_ptr<QObject> window_open_;

  std::unique_ptr<ProfileController> profiles_;
  std::unique_ptr<CaptureStatus> status_;
  // Before the pass, which asks it, and after the status, which it tells.
  std::unique_ptr<capture::PrivacyPause> privacy_;
  // The screens for the capture passes, built again only when they change.
  std::unique_ptr<ScreenLayoutCache> pass_screens_;
  std::unique_ptr<CapturePass> pass_;
  std::unique_ptr<CaptureControllers> capture_;
  std::unique_ptr<SingleShotHotkey> hotkey_;
  std::unique_ptr<ui::UtilityCommands> commands_;
  std::unique_ptr<SessionStartChoice> session_start_;
  std::unique_ptr<AreaController> areas_;
  std::unique_ptr<StartupUpdateCheck> updates_;
  std::unique_ptr<ui::DesktopPresence> desktop_;
  std::unique_ptr<RemoteControl> remote_;
  std::unique_ptr<capture::CaptureFolderKeeper> folder_keeper_;
  std::unique_ptr<capture::AfterCaptureCommand> after_capture_;
};

}  // namespace qmrk
