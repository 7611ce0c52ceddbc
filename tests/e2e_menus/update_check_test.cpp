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
#include <QWindow>
#include <chrono>
#include <string>

#include "areas/desktop.h"
#include "e2e_menus/driven_app.h"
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

  static UpdateDialog* wait_for_update_dialog(int timeout_ms = 10000) {
    UpdateDialog* dialog = nullptr;
    wait_until([&] { return (dialog = shown_top_level<UpdateDialog>()) != nullptr; }, timeout_ms);
    // The frame and the place the window manager gives it come a moment after it is shown.
    if (dialog != nullptr) EXPECT_TRUE(wait_until_placed(*dialog));
    return dialog;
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
  start();
  timers_.advance(2999ms);
  settle(1000);
  EXPECT_EQ(shown_top_level<UpdateDialog>(), nullptr) << "checked before the window settled";
  timers_.advance(1ms);
  const QPointer<UpdateDialog> dialog = wait_for_update_dialog();
  ASSERT_FALSE(dialog.isNull()) << "no offer of the newer version";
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
  EXPECT_EQ(opened_urls_, std::vector<std::string>{QMRK_WEBSITE});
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
    ::testing::internal::CaptureStdout();
    click_on(*download);
    const bool closed = wait_until([&] { return dialog.isNull(); });
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(closed) << c.document;
    EXPECT_EQ(opened_urls_, c.opened) << c.document;
    EXPECT_EQ(printed, c.printed) << c.document;
  }
}

TEST_F(UpdateCheck, TheProgramsOwnTimersStartTheCheckAfterThreeSeconds) {
  services_.clock = nullptr;
  services_.timers = nullptr;
  answer_with(200, kNewerWithNotes);
  QElapsedTimer since_start;
  since_start.start();
  start();
  const QPointer<UpdateDialog> dialog = wait_for_update_dialog(20000);
  ASSERT_FALSE(dialog.isNull()) << "no offer within 20 s";
  EXPECT_GE(since_start.elapsed(), 3000);
  EXPECT_EQ(label_text(*dialog, "update_version_label"),
            "QMRK 1.6.0 is available.  You have 1.5.0.");
}

TEST_F(UpdateCheck, EndingTheProgramWhileTheCheckWaitsReturnsAtOnce) {
  // One server accepts the connection and never starts TLS, the other never answers the
  // request; the third answers at once, so the end meets the worker handing over its offer.
  struct Case {
    std::string url;
    std::chrono::milliseconds wait;
  };
  std::vector<Case> cases = {{servers_->tcp_silent_url(), 700ms},
                             {servers_->https_url("/silent"), 700ms}};
  for (const auto wait : {0ms, 5ms, 20ms, 50ms, 100ms}) {
    cases.push_back(
        {servers_->https_url(test::LocalServers::answer_path(200, kNewerWithNotes)), wait});
  }
  services_.update_ca_file = servers_->ca_file();
  for (const Case& c : cases) {
    services_.update_url = c.url;
    start();
    timers_.advance(3000ms);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < c.wait.count()) QCoreApplication::processEvents();
    QElapsedTimer ending;
    ending.start();
    app_.reset();
    // A check that waited for the network would hold the end for its 5 s time-out.
    EXPECT_LT(ending.elapsed(), 1000) << c.url;
    settle(300);
    EXPECT_EQ(shown_top_level<UpdateDialog>(), nullptr) << c.url;
  }
  // The abandoned workers have ended by now; whatever they still did touched nothing gone.
  settle(2000);
  EXPECT_EQ(shown_top_level<UpdateDialog>(), nullptr);
}

}  // namespace
}  // namespace qmrk::testing
