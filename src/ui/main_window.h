#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_view.h"
#include "capture/capture_view.h"
#include "capture/status_view.h"
#include "core/form_state.h"
#include "core/screen_layout.h"
#include "settings/profile_view.h"
#include "ui/link_label.h"
#include "ui/own_windows.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QWidget;

namespace qmrk::ui {

class AdvancedPanel;
class ChangeMeter;
class CharWidthEntry;
class LastCaptureButton;
class Section;
class StatusLine;

class HoverLinkLabel;

// The main window: the menu bar, the three sections, the counter row and the bottom bar. A
// view: its controls are bound to the form's values, its commands leave as signals, and what
// the rest of the program shows in it goes through the intent methods below. Every control
// has an object name (tests and automation find it by that) and its visible text (for an
// entry, its caption) as accessible name.
class MainWindow : public QMainWindow,
                   public CaptureView,
                   public ProfileView,
                   public AreaView,
                   public StatusListener {
  Q_OBJECT
 public:
  // Slider positions per whole sensitivity step: the slider moves in hundredths.
  static constexpr int kSliderSteps = 100;

  explicit MainWindow(QWidget* parent = nullptr);

  // Builds the menus and every section, binds every control to its form value (the form must
  // outlive the window) and routes the controls' commands to the signals below.
  void create_widgets(FormState& form);

  // What the capture layer shows.
  void set_watch_state(WatchButtons state) override;
  void set_countdown_text(const std::string& text) override;
  void set_intermittent_state(bool active) override;
  void set_capture_count(int count) override;
  void set_shortcut_text(const std::string& text) override;
  std::shared_ptr<void> open_auxiliary_window() override;
  std::shared_ptr<void> keep_window_out_of(const platform::ScreenRect& area) override;
  std::vector<platform::ScreenRect> own_windows() override;

  // The status line, the change meter and the last capture's preview.
  void show_status(const std::string& line, Activity activity, bool trouble) override;
  void show_pass(const ChangeReading& reading, const std::string& text) override;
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

  // The sensitivity percentage beside the slider: the whole sensitivity and "%".
  void update_sensitivity_label(int sensitivity);
  // Setting and showing the areas.
  std::string minimize_window() override;
  void open_selection_overlay(const std::string& area_type, const ScreenLayout& layout,
                              std::function<void(std::string area_text)> on_selected,
                              const std::string& restore_geometry,
                              const std::vector<platform::ScreenRect>& guides) override;
  void open_area_display(std::function<ScreenLayout()> layout, const AreaTexts& areas) override;
  // Brings the window back after an overlay, at the given geometry when there is one.
  void restore_main_window(const std::optional<std::string>& geometry);
  // The window is done with: hidden, its overlays gone without their endings running. The
  // owner destroys it afterwards.
  void retire();

 signals:
  void close_requested();  // the close button of the frame, File > Exit, "Close", the tray's Exit
  void save_setting_requested();
  void new_setting_requested();
  void delete_setting_requested();
  void setting_picked();
  void browse_requested();
  void open_folder_requested();
  void copy_machine_name_requested();
  void visit_website_requested();
  void about_requested();
  // A modifier clicked, or the Key entry left or confirmed with Enter: a finished change.
  void shortcut_changed();
  // A key released in the Key entry: the name may be half typed.
  void shortcut_typed();
  void start_capture_requested();
  void stop_capture_requested();
  void pause_requested();
  void single_shot_requested();
  void auto_stop_toggled();
  void start_intermittent_requested();
  void stop_intermittent_requested();
  void reset_count_requested();
  void set_screenshot_area_requested();
  void set_monitor_area_requested();
  void ignore_area_requested();
  void clear_ignored_requested();
  void same_as_screenshot_requested();
  void show_areas_requested();
  void open_last_capture_requested();  // the preview, File > Open Last Capture
  void scale_requested(double scale_change);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void create_menu();
  void create_main_frame();
  // The most the window may measure inside its frame on the screen it is on.
  QSize largest_window_size() const;
  // After new fonts: gives the window back the size the user gave it and lets it grow from
  // there with its content, as far as the screen allows.
  void grow_to_fit_content();
  // One step of growing towards the content's size; true when the window changed.
  bool fit_to_content();
  void create_settings_frame();
  void create_intermittent_frame();
  void create_bottom_frame();
  void create_status_line();
  void bind_form(FormState& form);
  void connect_commands();
  void set_label_text(QLabel* label, const QString& text);

  QGridLayout* main_grid_ = nullptr;
  QTimer* area_display_delay_;

  QAction* save_settings_action_ = nullptr;
  QAction* open_last_capture_action_ = nullptr;
  QAction* exit_action_ = nullptr;
  QAction* reset_capture_count_action_ = nullptr;
  QAction* show_areas_action_ = nullptr;
  QAction* open_images_folder_action_ = nullptr;
  QAction* new_setting_action_ = nullptr;
  QAction* delete_setting_action_ = nullptr;
  QAction* copy_machine_name_action_ = nullptr;
  QAction* about_action_ = nullptr;
  QAction* visit_website_action_ = nullptr;

  QScrollArea* scroll_area_ = nullptr;
  // The size the user gave the window, and the sizes asked for since to hold its content.
  QSize chosen_size_;
  std::vector<QSize> asked_sizes_;
  // Whether the window still follows its content's size after a change of the fonts.
  bool following_fonts_ = false;
  bool fitting_ = false;
  QWidget* main_frame_ = nullptr;
  Section* settings_section_ = nullptr;
  QComboBox* setting_combo_ = nullptr;
  QPushButton* new_button_ = nullptr;
  QPushButton* delete_button_ = nullptr;
  QLineEdit* save_path_entry_ = nullptr;
  QPushButton* browse_button_ = nullptr;
  QLineEdit* screenshot_area_entry_ = nullptr;
  QPushButton* set_screenshot_button_ = nullptr;
  QLineEdit* monitor_area_entry_ = nullptr;
  QPushButton* set_monitor_button_ = nullptr;
  QPushButton* ignore_area_button_ = nullptr;
  QPushButton* clear_ignored_button_ = nullptr;
  QPushButton* same_as_screenshot_button_ = nullptr;
  Section* auto_capture_section_ = nullptr;
  QSlider* sensitivity_slider_ = nullptr;
  QLabel* sensitivity_label_ = nullptr;
  CharWidthEntry* interval_entry_ = nullptr;
  QCheckBox* auto_stop_check_ = nullptr;
  CharWidthEntry* auto_stop_minutes_entry_ = nullptr;
  QCheckBox* auto_close_check_ = nullptr;
  QLabel* countdown_label_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* pause_button_ = nullptr;
  QPushButton* single_shot_button_ = nullptr;
  QPushButton* show_area_button_ = nullptr;
  ChangeMeter* change_meter_ = nullptr;
  AdvancedPanel* advanced_panel_ = nullptr;
  Section* intermittent_section_ = nullptr;
  CharWidthEntry* intermittent_seconds_entry_ = nullptr;
  CharWidthEntry* intermittent_minutes_entry_ = nullptr;
  QPushButton* start_intermittent_button_ = nullptr;
  QPushButton* stop_intermittent_button_ = nullptr;
  Section* shortcut_section_ = nullptr;
  QCheckBox* ctrl_check_ = nullptr;
  QCheckBox* alt_check_ = nullptr;
  QCheckBox* shift_check_ = nullptr;
  CharWidthEntry* key_entry_ = nullptr;
  QLabel* shortcut_label_ = nullptr;
  QLabel* captures_label_ = nullptr;
  QPushButton* reset_counter_button_ = nullptr;
  QPushButton* open_folder_button_ = nullptr;
  LastCaptureButton* last_capture_button_ = nullptr;
  HoverLinkLabel* link_label_ = nullptr;
  QPushButton* scale_down_button_ = nullptr;
  QPushButton* scale_up_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* close_button_ = nullptr;
  StatusLine* status_line_ = nullptr;
  // What a minimised window was told to show, shown once it is back: a watch reports every
  // pass, and while no one can see them the labels, tooltips and accessible names are not
  // set anew each time.
  struct HeldStatus {
    std::string line;
    bool trouble = false;
  };
  struct HeldReading {
    ChangeReading reading;
    std::string text;
  };
  std::optional<HeldStatus> held_status_;
  std::optional<HeldReading> held_reading_;
  bool retired_ = false;
  OwnWindows own_windows_{*this};
};

// The clickable maker's name of the bottom bar: a link in Arial 30, underlined while the
// pointer is over it, whatever the font scale.
class HoverLinkLabel : public qmrk::LinkLabel {
  Q_OBJECT
 public:
  HoverLinkLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// The fonts the link label shows, whatever the font scale.
QFont link_font(bool underlined);

}  // namespace qmrk::ui
