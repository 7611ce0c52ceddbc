#include "ui/main_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <utility>

#include "areas/area_display_overlay.h"
#include "areas/selection_overlay.h"
#include "capture/capture_status.h"
#include "core/log.h"
#include "ui/change_meter.h"
#include "ui/font_pass.h"
#include "ui/new_setting_dialog.h"
#include "ui/sections/bottom_bar.h"
#include "ui/sections/hotkey_section.h"
#include "ui/sections/intermittent_section.h"
#include "ui/sections/settings_section.h"
#include "ui/status_line.h"
#include "ui/window_fit.h"
#include "ui/window_geometry.h"
#include "ui/window_hiding.h"

namespace qmrk::ui {

namespace {
// As small as the window may be made: the content scrolls below its own size.
constexpr QSize kSmallestWindowSize(480, 360);
}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), area_display_delay_(new QTimer(this)) {
  setObjectName("main_window");
  setWindowTitle("QMRK");
  // Never smaller than the first size, unless the screen is: then the content scrolls.
  setMinimumSize(QSize(kInitialWindowSize.width, kInitialWindowSize.height)
                     .boundedTo(largest_window_size(*this))
                     .expandedTo(kSmallestWindowSize));
  area_display_delay_->setSingleShot(true);
  area_display_delay_->setInterval(std::chrono::milliseconds(300));
  // Nothing is drawn until the window is first shown.
  pace_.set_held(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window is destroyed by the closing operation itself, after it has saved.
  event->ignore();
  emit window_close_requested();
}

void MainWindow::create_widgets(FormState& form) {
  create_menu();
  create_main_frame();
  create_sections();
  status_line_ = new StatusLine(*this, menuBar());
  settings_section_->bind(form);
  intermittent_section_->bind(form);
  hotkey_section_->bind(form);
  connect_commands();
}

void MainWindow::create_menu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("menu_bar");
  // Titles and entries carry their Alt-key mnemonic ("&File": Alt+F); the names read by
  // assistive tools are the plain texts.
  const auto add_menu = [&](const QString& title) {
    QMenu* menu = bar->addMenu(title);
    const QString plain = QString(title).remove('&');
    menu->setObjectName(plain + " menu");
    menu->setAccessibleName(plain);
    menu->setTearOffEnabled(false);
    return menu;
  };
  const auto add_entry = [](QMenu* menu, const QString& text, const QString& object_name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(object_name);
    return action;
  };
  QMenu* file = add_menu("&File");
  save_settings_action_ = add_entry(file, "&Save Settings", "save_settings_action");
  open_last_capture_action_ = add_entry(file, "&Open Last Capture", "open_last_capture_action");
  open_last_capture_action_->setEnabled(false);
  export_pdf_action_ = add_entry(file, "&Export Captures as PDF\u2026", "export_pdf_action");
  file->addSeparator();
  exit_action_ = add_entry(file, "E&xit", "exit_action");
  QMenu* edit = add_menu("&Edit");
  edit_menu_ = edit;
  reset_capture_count_action_ =
      add_entry(edit, "&Reset Capture Count", "reset_capture_count_action");
  QMenu* view = add_menu("&View");
  show_areas_action_ = add_entry(view, "&Show Areas", "show_areas_action");
  open_images_folder_action_ = add_entry(view, "&Open Images Folder", "open_images_folder_action");
  QMenu* settings = add_menu("&Settings");
  new_setting_action_ = add_entry(settings, "&New Setting", "new_setting_action");
  delete_setting_action_ = add_entry(settings, "&Delete Setting", "delete_setting_action");
  settings->addSeparator();
  session_start_action_ =
      add_entry(settings, "&Start with the desktop session", "session_start_action");
  session_start_action_->setCheckable(true);
  connect(settings, &QMenu::aboutToShow, this, &MainWindow::settings_menu_opening);
  QMenu* help = add_menu("&Help");
  copy_machine_name_action_ = add_entry(help, "&Copy Machine Name", "copy_machine_name_action");
  about_action_ = add_entry(help, "&About", "about_action");
  visit_website_action_ = add_entry(help, "&Visit Website", "visit_website_action");
}

void MainWindow::add_shared_screen_choice() {
  QAction* choose = edit_menu_->addAction("Choose &Shared Screen Again");
  choose->setObjectName("choose_shared_screen_action");
  connect(choose, &QAction::triggered, this, &MainWindow::choose_shared_screen_requested);
}

void MainWindow::show_session_start(bool on, const std::string& caption) {
  session_start_action_->setChecked(on);
  // A "&" of a profile's name is shown as it is, not taken for the entry's Alt key.
  session_start_action_->setText("&" + QString::fromStdString(caption).replace("&", "&&"));
}

CloseChoice MainWindow::ask_close_during_watch() { return CloseDuringWatchDialog::ask(this); }

void MainWindow::create_main_frame() {
  // The sections keep the height their fonts need; a window smaller than that scrolls.
  scroll_area_ = new QScrollArea(this);
  scroll_area_->setObjectName("main_scroll_area");
  scroll_area_->setFrameShape(QFrame::NoFrame);
  scroll_area_->setWidgetResizable(true);
  main_frame_ = new QWidget(scroll_area_);
  main_frame_->setObjectName("main_frame");
  fit_ = new WindowFit(*this, *scroll_area_, *main_frame_);
  main_grid_ = new QGridLayout(main_frame_);
  main_grid_->setContentsMargins(10, 10, 10, 10);
  main_grid_->setVerticalSpacing(10);
  main_grid_->setColumnStretch(0, 1);
  main_grid_->setRowStretch(0, 1);
  scroll_area_->setWidget(main_frame_);
  setCentralWidget(scroll_area_);
}

void MainWindow::create_sections() {
  // Rows 1 and 2 stay empty; extra height goes to the Settings section alone.
  settings_section_ = new SettingsSection(main_frame_);
  main_grid_->addWidget(settings_section_, 0, 0);
  auto_capture_section_ = &settings_section_->auto_capture();
  intermittent_section_ = new IntermittentSection(main_frame_);
  main_grid_->addWidget(intermittent_section_, 3, 0);
  hotkey_section_ = new HotkeySection(main_frame_);
  main_grid_->addWidget(hotkey_section_, 4, 0);
  counter_row_ = new CounterRow(main_frame_);
  main_grid_->addWidget(counter_row_, 5, 0);
  bottom_bar_ = new BottomBar(main_frame_);
  main_grid_->addWidget(bottom_bar_, 6, 0);
}

void MainWindow::connect_commands() {
  using W = MainWindow;
  // The menus' entries and the sections' controls ask for the same commands.
  const auto on = [this](auto* sender, auto signal, void (W::*command)()) {
    connect(sender, signal, this, command);
  };
  on(exit_action_, &QAction::triggered, &W::close_requested);
  on(save_settings_action_, &QAction::triggered, &W::save_setting_requested);
  on(open_last_capture_action_, &QAction::triggered, &W::open_last_capture_requested);
  on(export_pdf_action_, &QAction::triggered, &W::export_pdf_requested);
  on(reset_capture_count_action_, &QAction::triggered, &W::reset_count_requested);
  on(show_areas_action_, &QAction::triggered, &W::show_areas_requested);
  on(open_images_folder_action_, &QAction::triggered, &W::open_folder_requested);
  on(new_setting_action_, &QAction::triggered, &W::new_setting_requested);
  on(delete_setting_action_, &QAction::triggered, &W::delete_setting_requested);
  on(session_start_action_, &QAction::triggered, &W::session_start_toggled);
  on(copy_machine_name_action_, &QAction::triggered, &W::copy_machine_name_requested);
  on(about_action_, &QAction::triggered, &W::about_requested);
  on(visit_website_action_, &QAction::triggered, &W::visit_website_requested);

  using S = SettingsSection;
  on(settings_section_, &S::surface_clicked, &W::copy_machine_name_requested);
  on(settings_section_, &S::setting_picked, &W::setting_picked);
  on(settings_section_, &S::new_setting_requested, &W::new_setting_requested);
  on(settings_section_, &S::delete_setting_requested, &W::delete_setting_requested);
  on(settings_section_, &S::browse_requested, &W::browse_requested);
  on(settings_section_, &S::set_screenshot_area_requested, &W::set_screenshot_area_requested);
  on(settings_section_, &S::set_monitor_area_requested, &W::set_monitor_area_requested);
  on(settings_section_, &S::ignore_area_requested, &W::ignore_area_requested);
  on(settings_section_, &S::clear_ignored_requested, &W::clear_ignored_requested);
  on(settings_section_, &S::same_as_screenshot_requested, &W::same_as_screenshot_requested);

  using A = AutoCaptureSection;
  on(auto_capture_section_, &A::start_capture_requested, &W::start_capture_requested);
  on(auto_capture_section_, &A::stop_capture_requested, &W::stop_capture_requested);
  on(auto_capture_section_, &A::pause_requested, &W::pause_requested);
  on(auto_capture_section_, &A::single_shot_requested, &W::single_shot_requested);
  on(auto_capture_section_, &A::show_areas_requested, &W::show_areas_requested);
  on(auto_capture_section_, &A::auto_stop_toggled, &W::auto_stop_toggled);

  using I = IntermittentSection;
  on(intermittent_section_, &I::start_intermittent_requested, &W::start_intermittent_requested);
  on(intermittent_section_, &I::stop_intermittent_requested, &W::stop_intermittent_requested);

  on(hotkey_section_, &HotkeySection::shortcut_changed, &W::shortcut_changed);

  on(counter_row_, &CounterRow::reset_count_requested, &W::reset_count_requested);
  on(counter_row_, &CounterRow::open_folder_requested, &W::open_folder_requested);
  on(counter_row_, &CounterRow::open_last_capture_requested, &W::open_last_capture_requested);

  on(bottom_bar_, &BottomBar::visit_website_requested, &W::visit_website_requested);
  on(bottom_bar_, &BottomBar::save_setting_requested, &W::save_setting_requested);
  on(bottom_bar_, &BottomBar::close_requested, &W::window_close_requested);
  connect(bottom_bar_, &BottomBar::scale_requested, this, &W::scale_requested);
}

void MainWindow::set_watch_state(WatchButtons state) {
  auto_capture_section_->set_watch_state(state);
}

void MainWindow::set_countdown_text(const std::string& text) {
  auto_capture_section_->set_countdown_text(text);
}

void MainWindow::set_intermittent_state(bool active) {
  intermittent_section_->set_intermittent_state(active);
}

void MainWindow::set_capture_count(int count) {
  pace_.draw(DrawPace::Part::counter, [this, count] { counter_row_->set_capture_count(count); });
}

void MainWindow::set_shortcut_text(const std::string& text) {
  hotkey_section_->set_shortcut_text(text);
}

std::shared_ptr<void> MainWindow::keep_window_out_of(const platform::ScreenRect& area) {
  // Read before the window can be hidden and copied into the callback that puts it back. The last
  // callback answers false once retire() has run, telling the helper that the window is no longer
  // in use. Both callbacks hold this, so neither may be called after the window is destroyed.
  const std::string geometry = window_geometry_text();
  return hide_for_grab(
      *this, QRect(area.x1, area.y1, area.width(), area.height()),
      [this, geometry] { restore_window_geometry(geometry); }, [this] { return !retired_; });
}

OwnWindowPlaces MainWindow::own_windows() { return own_windows_.places(); }

bool MainWindow::area_overlay_open() const {
  if (area_display_delay_->isActive()) return true;
  if (OverlayWindow::alive() == 0) return false;
  const QObjectList& owned = children();
  return std::any_of(owned.begin(), owned.end(), [](const QObject* child) {
    return dynamic_cast<const OverlayWindow*>(child) != nullptr;
  });
}

void MainWindow::show_status(const std::string& line, Activity activity, bool trouble) {
  pace_.set_paced(activity != Activity::idle);
  auto drawing = [this, shown = QString::fromStdString(line), trouble] {
    status_line_->show_line(shown, trouble);
  };
  // A watch that starts, pauses, goes on or ends is told at once.
  if (activity != shown_activity_) {
    shown_activity_ = activity;
    pace_.draw_now(DrawPace::Part::status_line, std::move(drawing));
  } else {
    pace_.draw(DrawPace::Part::status_line, std::move(drawing));
  }
}

void MainWindow::show_pass(const ChangeReading& reading, const std::string& text) {
  ChangeMeter& meter = auto_capture_section_->change_meter();
  // The bar keeps every pass, also those it is not drawn for.
  meter.record_pass(reading);
  if (!seen()) {
    unshown_pass_ = reading;
    return;
  }
  unshown_pass_.reset();
  draw_pass(reading, text);
}

void MainWindow::draw_pass(const ChangeReading& reading, const std::string& text) {
  ChangeMeter& meter = auto_capture_section_->change_meter();
  pace_.draw(DrawPace::Part::change_meter, [&meter, reading, shown = QString::fromStdString(text)] {
    meter.show_reading(reading, shown);
  });
}

void MainWindow::show_meter_hint(const std::string& hint) {
  auto_capture_section_->change_meter().show_hint(QString::fromStdString(hint));
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) follow_being_seen();
}

void MainWindow::follow_being_seen() {
  if (seen() == seen_) return;
  seen_ = seen();
  // Seen again: told the status it did not take meanwhile, drawn with the rest.
  if (seen_) {
    status_wanted();
    if (unshown_pass_) {
      const ChangeReading reading = *std::exchange(unshown_pass_, std::nullopt);
      draw_pass(reading, change_meter_text(reading));
    }
  }
  pace_.set_held(!seen_);
}

void MainWindow::show_last_capture(const std::filesystem::path& file) {
  counter_row_->show_last_capture(file);
  open_last_capture_action_->setEnabled(true);
}

std::string MainWindow::window_geometry_text() const {
  const WindowGeometry now = window_geometry();
  if (geometry_written_ != now) {
    geometry_text_ = format_geometry(now);
    geometry_written_ = now;
  }
  return geometry_text_;
}

// A geometry text that cannot be applied is logged and goes no further. This matters because the
// method also runs from callbacks of the overlays and of the hiding, where an exception would have
// nobody to handle it.
void MainWindow::restore_window_geometry(const std::string& geometry) {
  try {
    apply_geometry_text(*this, geometry);
  } catch (const std::exception& error) {
    log_error(std::string("Error restoring window geometry: ") + error.what());
  }
}

// As Qt defines these, the size leaves out the window manager's frame while the position is that
// of the frame's corner.
WindowGeometry MainWindow::window_geometry() const { return {width(), height(), x(), y()}; }

// The full primary screen, panels included, or the first window size when there is no screen.
// largest_window_size differs: it takes the screen the window is on and only the area free of
// panels.
WindowSize MainWindow::screen_size() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return kInitialWindowSize;
  return {screen->geometry().width(), screen->geometry().height()};
}

void MainWindow::resize_window(WindowSize size) {
  resize(QSize(size.width, size.height).boundedTo(largest_window_size(*this)));
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) fit_->window_shown();
  follow_being_seen();
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  follow_being_seen();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  fit_->window_resized(event->size());
}

// Full screens, panels included, in the coordinates of the whole desktop. A screen to the left of
// or above the primary one can therefore have a negative x or y. The order of the fields is width,
// height, x, y.
std::vector<WindowGeometry> MainWindow::screen_areas() const {
  std::vector<WindowGeometry> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    areas.push_back({area.width(), area.height(), area.x(), area.y()});
  }
  return areas;
}

// Lifts only the upper limit; the minimum size set by the constructor stays.
void MainWindow::unlock_window_size() { setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }

void MainWindow::apply_font_scaling(double scale) {
  ui::apply_font_scaling(*this, scale);
  // Larger text needs a larger window, as far as the screen allows.
  fit_->grow_to_fit_content();
}

void MainWindow::set_profile_choices(const std::vector<std::string>& names) {
  settings_section_->set_profile_choices(names);
}

std::optional<std::string> MainWindow::ask_new_setting_name(const SettingsMap& settings,
                                                            Dialogs& dialogs) {
  return NewSettingDialog::ask(this, settings, dialogs);
}

// The geometry is read before minimizing, while it still describes the window as the user had it.
// The returned text can be given to open_selection_overlay, which puts the window back with it.
std::string MainWindow::minimize_window() {
  std::string geometry = window_geometry_text();
  showMinimized();
  return geometry;
}

// The overlay works on after this call has returned, so its restoring callback keeps its own copy
// of the geometry text. The overlay is not stored in a member; retire() looks for overlays among
// the window's children.
void MainWindow::open_selection_overlay(const std::string& area_type, const ScreenLayout& layout,
                                        std::function<void(std::string area_text)> on_selected,
                                        const std::string& restore_geometry,
                                        const std::vector<platform::ScreenRect>& guides) {
  new SelectionOverlay(
      this, area_type, layout, std::move(on_selected),
      [this, restore_geometry] { restore_main_window(restore_geometry); }, guides);
}

void MainWindow::open_area_display(std::function<ScreenLayout()> layout, const AreaTexts& areas) {
  showMinimized();
  // Without a compositor the overlay shows a still picture of the screen: the window manager
  // is given a moment of real time to take the main window off the screen first.
  area_display_delay_->disconnect();
  // Layout and areas are copied, since the caller's may be gone when the timer fires. layout() is
  // called only then, so the overlay gets the screens as they are at that moment. The handler of
  // an earlier call was disconnected above; otherwise one timeout would open an overlay for each
  // call so far.
  connect(area_display_delay_, &QTimer::timeout, this, [=, this] {
    new AreaDisplayOverlay(this, layout(), areas.screenshot, areas.monitor, areas.ignored,
                           [this] { restore_main_window(std::nullopt); });
  });
  // Starting a running timer begins its 300 ms anew, so two calls in quick succession open one
  // overlay, with the areas of the second.
  area_display_delay_->start();
}

// The geometry comes last, so that it is applied to a window in its normal state and not to a
// minimized one. Without a geometry the window returns to the place it had before.
void MainWindow::restore_main_window(const std::optional<std::string>& geometry) {
  showNormal();
  raise();
  activateWindow();
  if (geometry) restore_window_geometry(*geometry);
}

void MainWindow::retire() {
  // Set first, so that the callback handed out by keep_window_out_of already answers false during
  // the steps below.
  retired_ = true;
  // An area display still waiting for its delay would otherwise open an overlay over a window that
  // is going away.
  area_display_delay_->stop();
  // An overlay destroyed by its owner ends without its handlers, so none brings the window back.
  const QObjectList owned = children();  // a copy: deleting changes the list
  // Only overlays are deleted here; the timer, the central widget and the rest stay until the
  // window itself is destroyed.
  for (QObject* child : owned) {
    if (dynamic_cast<OverlayWindow*>(child) != nullptr) delete child;
  }
  hide();
}

}  // namespace qmrk::ui
