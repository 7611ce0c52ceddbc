#include "e2e_menus/driven_app.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "areas/desktop.h"
#include "support/controls.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;

namespace qmrk::testing {

namespace {

QAction* action_named(const QList<QAction*>& actions, const QString& text) {
  for (QAction* action : actions) {
    if (shown_text(*action) == text) return action;
  }
  ADD_FAILURE() << "no menu entry " << text.toStdString();
  return nullptr;
}

}  // namespace

void click_at(QPoint global) {
  // The X server hands the motion to the toolkit before the press, so the press finds the
  // pointer (a menu's current entry) where it was moved.
  xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

void click_on(const QWidget& widget) { click_control(widget); }

void press_key(const QString& key) { xdotool({"key", key}); }

QPoint centred_position(const QWidget& window) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return {screen.width() / 2 - window.width() / 2, screen.height() / 2 - window.height() / 2};
}

void answer_next_modal(std::function<void(QWidget& modal)> answer) {
  auto* poll = new QTimer;
  auto waited = std::make_shared<QElapsedTimer>();
  waited->start();
  QObject::connect(poll, &QTimer::timeout, [poll, waited, answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      if (waited->elapsed() < kEventPatience.count()) return;
      ADD_FAILURE() << "no modal window appeared";
      poll->deleteLater();
      poll->stop();
      return;
    }
    poll->stop();
    poll->deleteLater();
    const QPointer<QWidget> answered = modal;
    answer(*modal);
    QTimer::singleShot(kEventPatience, [answered] {
      if (answered.isNull() || !answered->isVisible()) return;
      ADD_FAILURE() << "the modal window " << answered->windowTitle().toStdString()
                    << " was left open";
      answered->close();
    });
  });
  poll->start(50);
}

void DrivenApp::SetUp() {
  dir_ =
      fs::temp_directory_path() /
      ("qmrk-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "app" / "data");
  services_.clock = &clock_;
  services_.timers = &timers_;
  services_.dialogs = &dialogs_;
  services_.app_dir = dir_ / "app";
  services_.per_user_dir = dir_ / "user";
  services_.open_url = [this](const std::string& url) { opened_urls_.push_back(url); };
}

void DrivenApp::TearDown() {
  app_.reset();
  // The next test starts on a desktop with none of this one's windows left.
  EXPECT_TRUE(wait_until([] {
    for (const QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible()) return false;
    }
    return true;
  })) << "a window outlived the program object";
  fs::remove_all(dir_);
}

void DrivenApp::start() {
  app_ = std::make_unique<Quellmark>(services_);
  ASSERT_EQ(app_->settings_file(), settings_path());
  ASSERT_TRUE(wait_until([this] { return w().windowHandle() && w().windowHandle()->isExposed(); }));
  // The window manager's frame and placement arrive after the first exposure.
  ASSERT_TRUE(wait_until_placed(w()));
}

ui::MainWindow& DrivenApp::w() const {
  // Tests ask for the window only while it exists; a null here is a test fault.
  if (!app_ || app_->window() == nullptr) throw std::logic_error("no main window");
  return *app_->window();
}

fs::path DrivenApp::settings_path() const { return dir_ / "app" / "data" / "settings.json"; }

void DrivenApp::write_settings(const std::string& text) const {
  std::ofstream(settings_path(), std::ios::binary) << text;
}

std::string DrivenApp::settings_text() const {
  std::ifstream in(settings_path(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QMenu* DrivenApp::open_menu(const QString& title) {
  QMenuBar* bar = w().menuBar();
  QAction* heading = action_named(bar->actions(), title);
  if (heading == nullptr || heading->menu() == nullptr) return nullptr;
  QMenu* menu = heading->menu();
  wait_until_laid_out(*bar);
  click_at(bar->mapToGlobal(bar->actionGeometry(heading).center()));
  // Shown by the toolkit; mapped by the X server a moment later.
  if (!wait_until([menu] { return menu->isVisible() && x_window_viewable(*menu); })) {
    ADD_FAILURE() << "the menu " << title.toStdString() << " did not open";
    return nullptr;
  }
  return menu;
}

void DrivenApp::choose(const QString& menu_title, const QString& entry) {
  const QPointer<QMenu> menu = open_menu(menu_title);
  if (menu.isNull()) return;
  QAction* item = action_named(menu->actions(), entry);
  if (item == nullptr) return;
  click_at(menu->mapToGlobal(menu->actionGeometry(item).center()));
  if (!wait_until([&menu] { return menu.isNull() || !menu->isVisible(); })) {
    ADD_FAILURE() << "the menu " << menu_title.toStdString() << " stayed open";
  }
}

}  // namespace qmrk::testing

// The toolkit for every test of the folder, as the program sets it up.
