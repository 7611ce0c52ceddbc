#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_view.h"
#include "capture/capture_view.h"
#include "capture/status_view.h"
#include "core/form_state.h"
#include "core/geometry_text.h"
#include "core/screen_layout.h"
#include "core/timers.h"
#include "settings/profile_view.h"
#include "ui/close_during_watch_dialog.h"
#include "ui/draw_pace.h"
#include "ui/own_windows.h"
#include "ui/sections/auto_capture_section.h"

class QAction;
class QGridLayout;
class QScrollArea;
class QTimer;

namespace qmrk::ui {

class BottomBar;
class CounterRow;
class HotkeySection;
class IntermittentSection;
class SettingsSection;
class StatusLine;
class WindowFit;

// The main window: the menu bar with the status line, and below it, in a scrolling frame,
// the sections (src/ui/sections/): "Settings" with "Auto Capture" inside it, "Intermittent
// Capture", "Manual Screen Shot Key Setting", the counter row and the bottom bar. A view: each
// section binds its own controls to the form's values and shows what the rest of the program
// tells it; their commands, and the menus', leave as the signals below. Every control has an
// object name (tests and automation find it by that) and its visible text (for an entry, its
// caption) as accessible name.
class MainWindow : public QMainWindow,
                   public CaptureView,
                   public ProfileView,
                   public AreaView,
                   public StatusListener {
  Q_OBJECT
 public:
  // Slider positions per whole sensitivity step: the slider moves in hundredths.
  static constexpr int kSliderSteps = AutoCaptureSection::kSliderSteps;

  explicit MainWindow(QWidget* parent = nullptr);

  // Builds the menus and every section, binds every control to its form value (the form must
  // outlive the window) and routes the controls' commands to the signals below.
  void create_widgets(FormState& form);
  // While a watch runs, the status line, the change meter and the counter are drawn at most
  // once a second, by these timers (which must outlive the window); without them, at once.
  void pace_drawing(Timers& timers) { pace_.set_timers(timers); }

  // What the capture layer shows.
  void set_watch_state(WatchButtons state) override;
  void set_countdown_text(const std::string& text) override;
  void set_intermittent_state(bool active) override;
  void set_capture_count(int count) override;
  void set_shortcut_text(const std::string& text) override;
  std::shared_ptr<void> keep_window_out_of(const platform::ScreenRect& area) override;
  OwnWindowPlaces own_windows() override;
  bool area_overlay_open() const override;

  // The status line, the change meter and the last capture's preview.
  void show_status(const std::string& line, Activity activity, bool trouble) override;
  // Only while the window can be seen: nothing is drawn while it is minimised or hidden in the
  // tray.
  bool shows_status() const override { return seen(); }
  void show_pass(const ChangeReading& reading, const std::string& text) override;
  void show_meter_hint(const std::string& hint) override;
  void show_last_capture(const std::filesystem::path& file) override;

  // The window's place and the profiles' list.
  std::string window_geometry_text() const override;
  void restore_window_geometry(const std::string& geometry) override;
  WindowGeometry window_geometry() const override;
  WindowSize screen_size() const override;
  std::vector<WindowGeometry> screen_areas() const override;
  void resize_window(WindowSize size) override;
  void unlock_window_size() override;
  void apply_font_scaling(double scale) override;
  void set_profile_choices(const std::vector<std::string>& names) override;
  std::optional<std::string> ask_new_setting_name(const SettingsMap& settings,
                                                  Dialogs& dialogs) override;

  // Setting and showing the areas.
  std::string minimize_window() override;
  void open_selection_overlay(const std::string& area_type, const ScreenLayout& layout,
                              std::function<void(std::string area_text)> on_selected,
                              const std::string& restore_geometry,
                              const std::vector<platform::ScreenRect>& guides) override;
  void open_area_display(std::function<ScreenLayout()> layout, const AreaTexts& areas) override;
  // On a desktop that shares its screen only as the user chose (Wayland): Edit > "Choose
  // Shared Screen Again", which asks for choose_shared_screen_requested.
  void add_shared_screen_choice();
  // Settings > "Start with the desktop session": checked when the desktop starts QMRK at
  // login, its caption saying what that start does (src/settings/session_start_choice.h).
  void show_session_start(bool on, const std::string& caption);
  // The window is closed while a watch goes on and the desktop has a tray: keep watching in
  // the tray, quit, or cancel (CloseDuringWatchDialog).
  CloseChoice ask_close_during_watch();
  // Brings the window back after an overlay, at the given geometry when there is one.
  void restore_main_window(const std::optional<std::string>& geometry);
  // The window is done with: hidden, its overlays gone without their endings running. The
  // owner destroys it afterwards.
  void retire();

 signals:
  void close_requested();         // File > Exit, the tray's Exit: the program ends
  void window_close_requested();  // the close button of the frame, "Close": the window closes
  void save_setting_requested();
  void new_setting_requested();
  void delete_setting_requested();
  void session_start_toggled();
  // The Settings menu is about to open: what it shows of the desktop session is read again.
  void settings_menu_opening();
  void setting_picked();
  void browse_requested();
  void open_folder_requested();
  void copy_machine_name_requested();
  void visit_website_requested();
  void about_requested();
  // A modifier clicked, the Key entry left or confirmed with Enter, or a combination
  // recorded: a finished change.
  void shortcut_changed();
  void start_capture_requested();
  void stop_capture_requested();
  void pause_requested();
  void single_shot_requested();
  void auto_stop_toggled();
  void start_intermittent_requested();
  void stop_intermittent_requested();
  void reset_count_requested();
  void choose_shared_screen_requested();
  void set_screenshot_area_requested();
  void set_monitor_area_requested();
  void ignore_area_requested();
  void clear_ignored_requested();
  void same_as_screenshot_requested();
  void show_areas_requested();
  void open_last_capture_requested();  // the preview, File > Open Last Capture
  void export_pdf_requested();         // File > Export Captures as PDF...
  void scale_requested(double scale_change);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The change meter shows the pass, with the next drawing.
  void draw_pass(const ChangeReading& reading, const std::string& text);

 private:
  void create_menu();
  void create_main_frame();
  void create_sections();
  void connect_commands();
  // Shown and not minimised: somebody can see the window.
  bool seen() const { return isVisible() && !isMinimized(); }
  // After a show, a hide or a new window state: a window nobody sees draws nothing, and one
  // seen again draws what it was told meanwhile, at once.
  void follow_being_seen();

  QGridLayout* main_grid_ = nullptr;
  QTimer* area_display_delay_;
  // The geometry text is asked before every capture pass: written again only when the
  // geometry it was written for changed.
  mutable std::optional<WindowGeometry> geometry_written_;
  mutable std::string geometry_text_;

  QAction* save_settings_action_ = nullptr;
  QAction* open_last_capture_action_ = nullptr;
  QAction* export_pdf_action_ = nullptr;
  QAction* exit_action_ = nullptr;
  QAction* reset_capture_count_action_ = nullptr;
  QMenu* edit_menu_ = nullptr;
  QAction* show_areas_action_ = nullptr;
  QAction* open_images_folder_action_ = nullptr;
  QAction* new_setting_action_ = nullptr;
  QAction* delete_setting_action_ = nullptr;
  QAction* session_start_action_ = nullptr;
  QAction* copy_machine_name_action_ = nullptr;
  QAction* about_action_ = nullptr;
  QAction* visit_website_action_ = nullptr;

  QScrollArea* scroll_area_ = nullptr;
  QWidget* main_frame_ = nullptr;
  WindowFit* fit_ = nullptr;
  SettingsSection* settings_section_ = nullptr;
  AutoCaptureSection* auto_capture_section_ = nullptr;
  IntermittentSection* intermittent_section_ = nullptr;
  HotkeySection* hotkey_section_ = nullptr;
  CounterRow* counter_row_ = nullptr;
  BottomBar* bottom_bar_ = nullptr;
  StatusLine* status_line_ = nullptr;
  // What a watch tells the window is drawn at most once a second; what a window nobody sees
  // is told, once it is back.
  DrawPace pace_;
  // Whether the window was seen at the last show, hide or change of state; not before it is
  // first shown.
  bool seen_ = false;
  // The last pass told while nobody saw the window, when nothing is drawn and its text is not
  // made: the meter shows it once the window is seen again.
  std::optional<ChangeReading> unshown_pass_;
  Activity shown_activity_ = Activity::idle;
  bool retired_ = false;
  OwnWindows own_windows_{*this};
};

}  // namespace qmrk::ui
