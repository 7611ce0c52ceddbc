// The update check of the running program: its settling timer, the check against a local HTTPS
// server, the offer of a newer release and the program's end while the check still waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <string>

#include "areas/desktop.h"
#include "core/identity.h"
#include "e2e_menus/driven_app.h"
#include "support/log_capture.h"
#include "ui/main_window.h"
#include "ui/update_dialog.h"
#include "update/local_servers.h"
#include "update/version_document.h"

using namespace std::chrono_literals;

namespace qmrk::testing {
namespace {

const char* const kNewerWithNotes =
    R"({"version": "1.6.0", "release_notes": "Faster change detection."})";

class UpdateCheck : public DrivenApp {
 protected:
  static void SetUpTestSuite() { servers_ = new test::LocalServers; }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  // The check asks the local HTTPS server for the answer given.
  void answer_with(int status, const std::string& body) {
    services_.update_url = servers_->https_url(test::LocalServers::answer_path(status, body));
    services_.update_ca_file = servers_->ca_file();
  }

  static UpdateDialog* wait_for_update_dialog() {
    UpdateDialog* dialog = nullptr;
    wait_until([&] { return (dialog = shown_top_level<UpdateDialog>()) != nullptr; });
    // The frame and the place the window manager gives it come a moment after it is shown.
    if (dialog != nullptr) {
      EXPECT_TRUE(wait_until_placed(*dialog));
    }
    return dialog;
  }

  // Once the program object has gone, with what it left to the event loop done: no offer of
  // its is on the screen.
  static bool no_dialog_left() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown_top_level<UpdateDialog>() == nullptr;
  }

  // Ends the program object and says whether the end waited for something in the event loop
  // (a call posted just before it ran during the end).
  bool end_ran_the_event_loop() {
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    app_.reset();
    const bool during_end = ran;
    QCoreApplication::processEvents();
    return during_end;
  }

  static QString label_text(const QWidget& dialog, const char* name) {
    const auto* label = dialog.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString("(no %1)").arg(name);
  }

  static test::LocalServers* servers_;
};

test::LocalServers* UpdateCheck::servers_ = nullptr;

TEST_F(UpdateCheck, SettlingTimerStartsTheCheckAndTheOfferLeavesTheWindowUsable) {
  answer_with(200, kNewerWithNotes);
  const int requests_before = servers_->requests();
  start();
  timers_.advance(2999ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown_top_level<UpdateDialog>(), nullptr) << "checked before the window settled";
  EXPECT_EQ(servers_->requests(), requests_before) << "checked before the window settled";
  timers_.advance(1ms);
  const QPointer<UpdateDialog> dialog = wait_for_update_dialog();
  ASSERT_FALSE(dialog.isNull()) << "no offer of the newer version";
  EXPECT_EQ(servers_->requests(), requests_before + 1) << "one check, and only one";
  EXPECT_EQ(dialog->windowTitle(), "Update Available");
  EXPECT_EQ(label_text(*dialog, "update_version_label"),
            "QMRK 1.6.0 is available.  You have 1.5.0.");
  EXPECT_EQ(label_text(*dialog, "update_notes_label"), "Faster change detection.");
  EXPECT_EQ(dialog->parentWidget(), &w());
  EXPECT_EQ(dialog->pos(), centred_position(*dialog));
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The main window still takes the user's input: its menu works while the offer is open.
  choose("Help", "Visit Website");
  EXPECT_EQ(opened_urls_, std::vector<std::string>{std::string(kWebsite)});
  EXPECT_TRUE(dialog->isVisible());

  auto* later = dialog->findChild<QPushButton*>("later_button");
  ASSERT_NE(later, nullptr);
  click_on(*later);
  EXPECT_TRUE(wait_until([&] { return dialog.isNull(); }));
  EXPECT_EQ(opened_urls_.size(), 1u);
}

TEST_F(UpdateCheck, DownloadUpdateOpensOnlyAnHttpsAddress) {
  struct Case {
    std::string document;
    std::vector<std::string> opened;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {R"({"version": "1.6.0"})", {std::string(kDefaultDownloadUrl)}, ""},
      {R"({"version": "1.6.0", "download_url": "file:///etc/passwd"})",
       {},
       "Refusing to open a download address that is not https: file:///etc/passwd\n"},
  };
  for (const Case& c : cases) {
    app_.reset();
    opened_urls_.clear();
    answer_with(200, c.document);
    start();
    timers_.advance(3000ms);
    const QPointer<UpdateDialog> dialog = wait_for_update_dialog();
    ASSERT_FALSE(dialog.isNull()) << c.document;
    auto* download = dialog->findChild<QPushButton*>("download_update_button");
    ASSERT_NE(download, nullptr);
    ::qmrk::testing::LogCapture logged;
    click_on(*download);
    const bool closed = wait_until([&] { return dialog.isNull(); });
    const std::string printed = logged.text();
    EXPECT_TRUE(closed) << c.document;
    EXPECT_EQ(opened_urls_, c.opened) << c.document;
    EXPECT_EQ(printed, c.printed) << c.document;
  }
}

// An answer made to break the dialog: notes of more lines than the screen has room for, and a
// version of 9,000 characters that still counts as newer.
TEST_F(UpdateCheck, AHostileAnswerStillGivesAnOfferThatFitsTheScreen) {
  std::string version = "2";
  for (int part = 0; part < 4500; ++part) version += ".0";
  std::string notes;
  for (int line = 0; line < 300; ++line) notes += "line\\n";
  answer_with(200, R"({"version": ")" + version + R"(", "release_notes": ")" + notes + R"("})");
  start();
  timers_.advance(3000ms);
  const QPointer<UpdateDialog> dialog = wait_for_update_dialog();
  ASSERT_FALSE(dialog.isNull()) << "no offer";
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(dialog->frameGeometry()));
  for (const char* name : {"download_update_button", "later_button"}) {
    const auto* button = dialog->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << name;
  }
  EXPECT_TRUE(label_text(*dialog, "update_version_label").endsWith("You have 1.5.0."));
  auto* later = dialog->findChild<QPushButton*>("later_button");
  click_on(*later);
  EXPECT_TRUE(wait_until([&] { return dialog.isNull(); }));
}

TEST_F(UpdateCheck, TheProgramsOwnTimersStartTheCheckAfterThreeSeconds) {
  services_.clock = nullptr;
  services_.timers = nullptr;
  answer_with(200, kNewerWithNotes);
  QElapsedTimer since_start;
  since_start.start();
  start();
  const QPointer<UpdateDialog> dialog = wait_for_update_dialog();
  ASSERT_FALSE(dialog.isNull()) << "no offer";
  EXPECT_GE(since_start.elapsed(), 3000);
  EXPECT_EQ(label_text(*dialog, "update_version_label"),
            "QMRK 1.6.0 is available.  You have 1.5.0.");
}

TEST_F(UpdateCheck, EndingTheProgramWhileTheCheckWaitsReturnsAtOnce) {
  // One server accepts the connection and never starts TLS, the other never answers the
  // request: the check holds its connection when the program ends.
  services_.update_ca_file = servers_->ca_file();
  for (const std::string& url : {servers_->tcp_silent_url(), servers_->https_url("/silent")}) {
    services_.update_url = url;
    start();
    timers_.advance(3000ms);
    ASSERT_TRUE(wait_until([] { return servers_->open_connections() >= 1; }))
        << url << ": the check never connected";
    EXPECT_FALSE(end_ran_the_event_loop()) << url << ": the end waited for the network";
    // The end let go of the connection: the server sees it closed, long before its silence
    // would have ended the check.
    EXPECT_TRUE(wait_until([] { return servers_->open_connections() == 0; })) << url;
    EXPECT_TRUE(no_dialog_left()) << url;
  }
}

TEST_F(UpdateCheck, EndingTheProgramWhileTheOfferIsOnItsWayShowsNothing) {
  // The server answers at once: the end meets the check at different points of handing over
  // its offer.
  answer_with(200, kNewerWithNotes);
  for (const auto wait : {0ms, 5ms, 20ms, 50ms, 100ms}) {
    start();
    timers_.advance(3000ms);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < wait.count()) QCoreApplication::processEvents();
    EXPECT_FALSE(end_ran_the_event_loop()) << wait.count();
    EXPECT_TRUE(wait_until([] { return servers_->open_connections() == 0; })) << wait.count();
    EXPECT_TRUE(no_dialog_left()) << wait.count();
  }
}

}  // namespace
}  // namespace qmrk::testing
