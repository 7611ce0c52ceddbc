#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/clock.h"
#include "app/dialogs.h"
#include "app/form_state.h"
#include "app/timers.h"

namespace qmrk {

namespace ui {
class MainWindow;
}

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
};

// The application object: owns the main window, the form, the settings and the capture
// state for the whole run, and wires the controls to the operations of the layers below.
class Quellmark : public QObject {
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

  FormState& form() { return form_; }
  ui::MainWindow* window() const;
  const std::filesystem::path& app_dir() const { return app_dir_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& settings_file() const { return settings_file_; }

  static constexpr int initial_width = 1024;
  static constexpr int initial_height = 768;

 private:
  void initialize_paths();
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
  QPointer<ui::MainWindow> root_;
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
