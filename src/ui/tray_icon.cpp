/*
 * Draws the tray picture for each activity and keeps the icon, its tooltip and its menu in step
 * with the reported status. Status comes in through show_status(), which redraws only when the
 * activity changes. Commands go the other way: a menu entry or a click on the icon emits a signal,
 * and nothing here acts on the watch itself.
 */
#include "ui/tray_icon.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>

#include "core/log.h"

namespace qmrk::ui {

namespace {

constexpr int kIconSize = 64;

}  // namespace

QIcon activity_icon(Activity activity) {
  QPixmap picture(kIconSize, kIconSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The disc spans 4 to 60, and its 4-pixel outline is centred on that edge, so it reaches from 2
  // to 62 and stays inside the 64-pixel picture.
  const QRectF disc(4, 4, kIconSize - 8, kIconSize - 8);
  const QColor fill = activity == Activity::watching ? QColor("#2e7d32")
                      : activity == Activity::paused ? QColor("#f9a825")
                                                     : QColor("#9e9e9e");
  painter.setPen(QPen(QColor("#1a237e"), 4));
  painter.setBrush(fill);
  painter.drawEllipse(disc);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  if (activity == Activity::paused) {
    // The bars cover 22 to 29 and 35 to 42, which leaves a gap of 6 centred on 32, the middle of
    // the picture.
    painter.drawRect(QRectF(22, 18, 7, 28));
    painter.drawRect(QRectF(35, 18, 7, 28));
  } else {
    // The pupil of a lens: open wide while watching.
    const double radius = activity == Activity::watching ? 12 : 7;
    painter.drawEllipse(QPointF(kIconSize / 2.0, kIconSize / 2.0), radius, radius);
  }
  return QIcon(picture);
}

// Returns null without a tray, so the caller must test the result before use.
std::unique_ptr<TrayIcon> TrayIcon::create_if_available() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    print_line("No system tray: the program shows no tray icon");
    return nullptr;
  }
  return std::make_unique<TrayIcon>();
}

TrayIcon::TrayIcon() {
  menu_.setObjectName("tray_menu");
  menu_.setAccessibleName("QMRK");
  start_ = add_entry("Start", "tray_start_action", &TrayIcon::start_requested);
  stop_ = add_entry("Stop", "tray_stop_action", &TrayIcon::stop_requested);
  pause_ = add_entry("Pause", "tray_pause_action", &TrayIcon::pause_requested);
  add_entry("Single Shot", "tray_single_shot_action", &TrayIcon::single_shot_requested);
  add_entry("Open Folder", "tray_open_folder_action", &TrayIcon::open_folder_requested);
  menu_.addSeparator();
  add_entry("Show QMRK", "tray_show_action", &TrayIcon::show_window_requested);
  add_entry("Exit", "tray_exit_action", &TrayIcon::exit_requested);
  icon_.setObjectName("tray_icon");
  icon_.setContextMenu(&menu_);
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
      emit show_window_requested();
    }
  });
  // activity_ already holds idle, but the icon is still null, so this call gets past the early
  // return and sets the first picture and the enabled entries.
  show_status("Idle", Activity::idle, false);
  icon_.show();
}

TrayIcon::~TrayIcon() { icon_.hide(); }

// The signal is passed as a member pointer, so one lambda serves every entry.
QAction* TrayIcon::add_entry(const QString& text, const QString& object_name,
                             void (TrayIcon::*signal)()) {
  QAction* action = menu_.addAction(text);
  action->setObjectName(object_name);
  connect(action, &QAction::triggered, this, [this, signal] { emit(this->*signal)(); });
  return action;
}

void TrayIcon::show_status(const std::string& line, Activity activity, bool /*trouble*/) {
  const QString tooltip = QString::fromStdString(line);
  if (icon_.toolTip() != tooltip) icon_.setToolTip(tooltip);
  // A new line with the same activity changes the tooltip only.
  if (activity == activity_ && !icon_.icon().isNull()) return;
  activity_ = activity;
  icon_.setIcon(activity_icon(activity));
  start_->setEnabled(activity == Activity::idle);
  stop_->setEnabled(activity != Activity::idle);
  pause_->setEnabled(activity != Activity::idle);
  // The entry emits pause_requested under either text, so the receiver has to tell pausing from
  // resuming by its own state.
  pause_->setText(activity == Activity::paused ? "Resume" : "Pause");
}

void TrayIcon::show_message(const QString& summary, const QString& body, bool trouble) {
  icon_.showMessage(summary, body,
                    trouble ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
}

}  // namespace qmrk::ui
