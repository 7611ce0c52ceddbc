#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/single_instance.h"
#include "capture/capture_controllers.h"
#include "capture/capture_engine.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/form_state.h"
#include "core/timers.h"
#include "settings/settings_store.h"
#include "settings/window_state.h"

namespace qmrk {

namespace ui {
class MainWindow;
}
class UpdateChecker;
namespace platform {
class GlobalHotkeys;
class ScreenGrabber;
}  // namespace platform

// What the application object uses from outside itself. Every member left empty gets the
// real thing; tests put in what this machine cannot do (a display scale of 1.5) or what
// they must answer (message boxes) or cross quickly (long waits).
struct Services {
  Clock* clock = nullptr;
  Timers* timers = nullptr;
  Dialogs* dialogs = nullptr;
  std::function<double()> display_scale;  // the system's DPI / 96
  std::optional<std::filesystem::path> app_dir;
  std::optional<std::filesystem::path> per_user_dir;
  std::function<void(const std::string& url)> open_url;
  std::function<void(const std::string& folder)> open_folder;
  // The version endpoint and, for tests only, a certificate authority to trust instead of the
  // system's store; empty: the maker's endpoint, checked against the system's store.
  std::string update_url;
  std::string update_ca_file;
};

// The application object: owns the main window, the form, the settings and the capture
// state for the whole run, and wires the controls to the operations of the layers below.
class Quellmark : public QObject, public CaptureHost {
  Q_OBJECT
 public:
  explicit Quellmark(Services services = {});
  ~Quellmark() override;

  // Runs the event loop until the window is closed or the loop is asked to stop.
  void run();
  void on_closing();

  // Applies a geometry text WxH+X+Y to the main window; prints a line when it is refused.
  void restore_window_geometry(const std::string& geometry);
  // The main window's geometry text as the window manager has it.
  std::string window_geometry_text() const;
  double get_screen_scaling_factor();
  void update_sensitivity_label();

  // Small commands of the menus and buttons.
  void browse_save_path();
  void open_images_folder();
  void copy_machine_name_to_clipboard();
  std::string get_machine_name();
  void visit_website();

  // The capture pass and the watch, countdown and intermittent run around it.
  void perform_capture() override;
  bool validate_capture_settings();
  void start_capture();
  void capture_loop();
  void stop_capture();
  void toggle_pause();
  void toggle_auto_stop();
  void countdown_timer();
  void start_intermittent_capture();
  void stop_intermittent_capture();
  void schedule_next_capture();
  void reset_capture_count();
  int capture_count() const { return engine_.capture_count(); }
  const capture::CaptureEngine& capture_engine() const { return engine_; }
  const CaptureControllers& capture_controllers() const { return *capture_; }

  // Profiles, the settings file and the window's place and font scale.
  void load_settings();
  void save_setting();
  void new_setting();
  void load_selected_setting();
  void load_last_selected_setting();
  void delete_setting();
  void save_window_geometry();
  void lock_window_geometry();
  void scale_window(double scale_change);
  void apply_font_scaling(double scale);
  double scale_factor() const { return scale_factor_; }
  SettingsStore& settings() { return *settings_; }

  // The update check, three seconds after start, and the About dialog.
  void check_for_updates();
  static bool _is_newer_version(const std::string& latest, const std::string& current);
  void _show_update_dialog(const std::string& version, const std::string& download_url,
                           const std::string& release_notes);
  void show_about();

  // The two areas: chosen by dragging on the screen, shown on the screen.
  void set_screenshot_area();
  void set_monitor_area();
  void start_area_selection(const std::string& area_type, const std::string& restore_geometry);
  void copy_screenshot_area();
  void show_areas();

  // The system-wide single-shot hotkey, built from the shortcut section.
  void update_shortcut();
  void take_single_shot();
  const std::optional<std::string>& current_shortcut() const { return current_shortcut_; }

  FormState& form() { return form_; }
  ui::MainWindow* window() const;
  const std::filesystem::path& app_dir() const { return app_dir_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& settings_file() const { return settings_file_; }

  static constexpr int initial_width = 1024;
  static constexpr int initial_height = 768;

 private:
  void initialize_paths();
  // Takes the data folder for this copy; throws AlreadyRunning when another copy has it.
  void claim_data_folder();
  void create_main_window();
  void create_widgets();
  void create_menu();
  void create_main_frame();
  void create_settings_frame();
  void create_intermittent_frame();
  void create_bottom_frame();
  void bind_form();
  void connect_controls();
  void destroy_main_window();
  // Ends the event loop, and only that: nothing is saved or closed on the way.
  void end_event_loop();
  // Stops the watch, the countdown and the intermittent run, cancelling their pending ticks.
  void end_capture_runs();
  void remove_hotkey_at_teardown();
  platform::ScreenGrabber& grabber();
  void begin_area_selection(const std::string& area_type);
  void restore_scale_and_geometry();
  void apply_placement(const WindowPlacement& placement);
  void set_profile_choices(const std::vector<std::string>& names, const std::string& shown);
  WindowGeometry current_window_geometry() const;
  std::function<void(const std::string&)> url_opener() const;
  // Brings the main window back after an overlay, at the given geometry when there is one.
  void restore_main_window(const std::optional<std::string>& geometry);
  void show_capture_count();

  // What the watch, the countdown and the intermittent run ask of the window.
  double seconds_since_last_capture() const override;
  void set_watch_buttons(WatchButtons state) override;
  void set_countdown_label(const std::string& text) override;
  void set_intermittent_buttons(bool active) override;
  void quit_event_loop() override;

  Services services_;
  std::unique_ptr<Clock> owned_clock_;
  std::unique_ptr<Timers> owned_timers_;
  std::unique_ptr<Dialogs> owned_dialogs_;
  Clock& clock_;
  Timers& timers_;
  Dialogs& dialogs_;

  std::filesystem::path app_dir_;
  std::filesystem::path data_dir_;
  std::filesystem::path settings_dir_;
  std::filesystem::path settings_file_;

  FormState form_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<SettingsStore> settings_;
  double scale_factor_ = 1.0;
  QPointer<ui::MainWindow> root_;

  std::unique_ptr<platform::ScreenGrabber> grabber_;
  capture::CaptureEngine engine_;
  std::unique_ptr<CaptureControllers> capture_;
  std::unique_ptr<platform::GlobalHotkeys> hotkeys_;
  // Declared after the window: destroyed first, so its worker never reaches a gone window.
  std::unique_ptr<UpdateChecker> update_checker_;
  std::optional<std::string> current_shortcut_;
  bool shortcut_ever_updated_ = false;
};

// The lines printed at process start and by main, before the application object exists.
void print_process_start_lines();
void print_main_start_lines();
// Makes Qt work in physical pixels; must run before the QApplication exists.
void configure_physical_pixels();
// The runtime version line's text.
std::string runtime_version_text();
std::string bool_text(bool value);

}  // namespace qmrk
