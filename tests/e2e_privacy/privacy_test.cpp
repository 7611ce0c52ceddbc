// The watch's pauses for privacy through the program: while the screen saver runs or logind
// says the session is locked, and while another program's window named in the profile stands
// over the areas, no pass compares or saves, the status line says why, and the watch goes on
// from a new reference afterwards: what changed meanwhile, and the unlock itself, is no change.
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>

#include "e2e_privacy/privacy_buses.h"
#include "e2e_watch/e2e_fixture.h"
#include "support/controls.h"
#include "ui/change_meter.h"
#include "ui/char_width.h"
#include "ui/status_line.h"

namespace qmrk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PrivacyRun : public CaptureRun {
 protected:
  std::string status() { return control<ui::StatusLine>(w(), "status_line")->line().toStdString(); }
  // The window draws the line at most once a second of the clock the test moves; the passes
  // run meanwhile.
  bool wait_for_status(const std::string& part) {
    return wait_until([&] {
      advance(200ms);
      return status().find(part) != std::string::npos;
    });
  }
  std::string last_pass_meter() {
    return change_meter_text(control<ui::ChangeBar>(w(), "change_bar")->readings().back());
  }
  // Passes while the painted window shows a new colour each time.
  void passes_with_changes(int passes) {
    for (int pass = 0; pass < passes; ++pass) {
      change_colour();
      advance(100ms);
    }
  }
  // The first passes after a pause take the picture as the new reference; then the still
  // screen reads as unchanged.
  void expect_new_reference_then_no_change() {
    advance(100ms);
    // The passes the window drew, newest last: the one after the last held pass.
    const std::deque<ChangeReading>& bar = control<ui::ChangeBar>(w(), "change_bar")->readings();
    auto held = std::find_if(bar.rbegin(), bar.rend(), [](const ChangeReading& reading) {
      return !reading.paused_for.empty();
    });
    ASSERT_NE(held, bar.rbegin());
    ASSERT_NE(held, bar.rend());
    EXPECT_EQ(change_meter_text(*std::prev(held)),
              "new reference after the pause \u2014 nothing saved");
    ASSERT_TRUE(wait_until([&] {
      advance(100ms);
      return last_pass_meter().starts_with("changed 0.00 %");
    })) << last_pass_meter();
  }
};

TEST_F(PrivacyRun, TheScreenSaverPausesTheWatchAndItResumesFromANewReference) {
  ScreenSaverStandIn screen_saver(session_bus().address());
  LogindStandIn logind(system_bus().address(), false);
  prepare_capture("0");
  change_colour();
  const std::vector<std::string> lines = printed_during([&] {
    control<QCheckBox>(w(), "pause_when_locked_check")->click();
    EXPECT_TRUE(app_->form().pause_when_locked.get());
    // Once both were asked, the program follows their signals.
    ASSERT_TRUE(wait_until([&] { return screen_saver.asked() == 1 && logind.asked() == 1; }));
    press(control<QPushButton>(w(), "start_button"));
    // Once the program has the answers: until then it does not look.
    ASSERT_TRUE(wait_until([&] {
      advance(100ms);
      return saved_files().size() == 1;
    }));

    screen_saver.set_active(true);
    ASSERT_TRUE(wait_for_status("Paused while the screen saver is on: watching since")) << status();
    keep_screen("privacy-screen-saver");
    passes_with_changes(5);
    EXPECT_EQ(saved_files().size(), 1u) << "nothing is saved while the screen saver runs";
    EXPECT_EQ(last_pass_meter(), "paused: the screen saver is on");

    screen_saver.set_active(false);
    ASSERT_TRUE(wait_for_status("Watching since")) << status();
    expect_new_reference_then_no_change();
    EXPECT_EQ(saved_files().size(), 1u) << "what changed meanwhile is no change";
    change_colour();
    advance(100ms);
    settle_saves();
    EXPECT_EQ(saved_files().size(), 2u) << "a change after the pause is saved";
  });
  EXPECT_EQ(count_lines(lines,
                        "Session lock: following the screen saver "
                        "org.freedesktop.ScreenSaver"),
            1);
  EXPECT_EQ(count_lines(lines, "Session lock: following logind's session " +
                                   std::string(LogindStandIn::kSessionPath)),
            1);
  EXPECT_EQ(count_lines(lines, "The watch pauses: the screen saver is on"), 1);
  // After the screen saver, and after the first passes, which waited for the answers.
  EXPECT_EQ(count_lines(lines, "The watch resumes: the next picture is the new reference"), 2);
  EXPECT_EQ(saves(lines), 2);
  press(control<QPushButton>(w(), "stop_button"));
}

TEST_F(PrivacyRun, LogindsLockedSessionPausesFromTheStartUntilItIsUnlocked) {
  LogindStandIn logind(system_bus().address(), true);
  prepare_capture("0");
  change_colour();
  const std::vector<std::string> lines = printed_during([&] {
    app_->form().pause_when_locked.set(true);
    ASSERT_TRUE(wait_until([&] { return logind.asked() == 1; }));
    press(control<QPushButton>(w(), "start_button"));
    ASSERT_TRUE(wait_for_status("Paused while the session is locked: watching since")) << status();
    keep_screen("privacy-locked");
    passes_with_changes(5);
    EXPECT_TRUE(saved_files().empty()) << "not even the first picture while locked";

    logind.set_locked(false);
    ASSERT_TRUE(wait_for_status("Watching since")) << status();
    settle_saves();
    // No reference yet: the first picture after the unlock is saved as a first one is.
    EXPECT_EQ(saved_files().size(), 1u);

    // A change of LockedHint told without its value: the program asks for it.
    logind.set_locked(true, false);
    ASSERT_TRUE(wait_for_status("Paused while the session is locked")) << status();
    EXPECT_EQ(logind.asked(), 2);
    passes_with_changes(3);
    EXPECT_EQ(saved_files().size(), 1u);

    // Unticking the option stops following the lock: the watch goes on.
    app_->form().pause_when_locked.set(false);
    ASSERT_TRUE(wait_for_status("Watching since")) << status();
    expect_new_reference_then_no_change();
  });
  EXPECT_EQ(count_lines(lines, "No longer following the session's lock"), 1);
  EXPECT_EQ(count_lines(lines, "The watch pauses: the session is locked"), 2);
  EXPECT_EQ(saves(lines), 1);
  press(control<QPushButton>(w(), "stop_button"));
}

// The intermittent run holds the same way, even with "Save every time", and says so beside its
// own part of the line.
TEST_F(PrivacyRun, AnIntermittentRunHoldsWhileTheScreenSaverRuns) {
  ScreenSaverStandIn screen_saver(session_bus().address());
  screen_saver.set_active(true);  // before the program listens: it learns it by asking
  prepare_capture("0");
  type_into(control<ui::CharWidthEntry>(w(), "intermittent_seconds_entry"), "1");
  control<QCheckBox>(w(), "save_every_time_check")->click();
  app_->form().pause_when_locked.set(true);
  ASSERT_TRUE(wait_until([&] { return screen_saver.asked() == 1; }));
  change_colour();
  press(control<QPushButton>(w(), "start_intermittent_button"));
  ASSERT_TRUE(wait_for_status("Paused while the screen saver is on \u00b7 Intermittent: next in"))
      << status();
  for (int pass = 0; pass < 3; ++pass) {
    change_colour();
    advance(1000ms);
  }
  EXPECT_TRUE(saved_files().empty()) << "saved while the screen saver ran";

  screen_saver.set_active(false);
  ASSERT_TRUE(wait_until([&] {
    change_colour();
    advance(1000ms);
    settle_saves();
    return !saved_files().empty();
  }));
  EXPECT_EQ(status().find("Paused"), std::string::npos) << status();
  press(control<QPushButton>(w(), "stop_intermittent_button"));
}

// A window of another program, as a password manager's would be.
class NamedWindow {
 public:
  NamedWindow(const QRect& place, const QString& instance, const QString& class_name,
              const QString& title) {
    process_.start(
        QMRK_NAMED_WINDOW,
        {QString::number(place.x()), QString::number(place.y()), QString::number(place.width()),
         QString::number(place.height()), instance, class_name, title});
    if (!wait_until([&] { return process_.canReadLine(); })) return;
    const QList<QByteArray> said = process_.readLine().trimmed().split(' ');
    if (said.size() == 2 && said[0] == "shown") id_ = said[1].toStdString();
  }
  ~NamedWindow() {
    process_.terminate();
    process_.waitForFinished();
  }
  NamedWindow(const NamedWindow&) = delete;
  NamedWindow& operator=(const NamedWindow&) = delete;
  bool shown() const { return !id_.empty(); }
  // As the window manager's user would, and waits until it is down.
  void minimise() const {
    ASSERT_EQ(std::system(("xdotool windowminimize --sync " + id_).c_str()), 0);
  }

 private:
  QProcess process_;
  std::string id_;  // the X window's, in decimal
};

TEST_F(PrivacyRun, ANamedWindowOverTheAreasPausesTheWatchAndOneBesideThemDoesNot) {
  prepare_capture("0");
  // Typed as a user types them, in the Advanced part: blanks around the names go, an empty one
  // too.
  press(control<QToolButton>(w(), "advanced_toggle"));
  auto* entry = control<QLineEdit>(w(), "pause_for_windows_entry");
  type_into(entry, " vault ,, KeePassXC");
  QTest::keyClick(entry, Qt::Key_Return);
  EXPECT_EQ(app_->form().pause_for_windows.get(), (std::vector<std::string>{"vault", "KeePassXC"}));
  EXPECT_EQ(entry->text().toStdString(), "vault, KeePassXC");
  keep_screen("privacy-advanced");
  change_colour();
  press(control<QPushButton>(w(), "start_button"));
  ASSERT_EQ(saved_files().size(), 1u);

  {
    // Beside the areas (the monitor area 0,0,200,200, the screenshot area 20,30,260,190): the
    // watch goes on.
    const NamedWindow beside({420, 320, 160, 100}, "keepassxc", "KeePassXC", "Passwords");
    ASSERT_TRUE(beside.shown());
    passes_with_changes(2);
    settle_saves();
    EXPECT_EQ(saved_files().size(), 3u);
    EXPECT_EQ(status().find("Paused"), std::string::npos) << status();
  }
  const std::vector<std::string> lines = printed_during([&] {
    const NamedWindow over({60, 60, 120, 80}, "notes", "Notes", "My Vault \u2014 private");
    ASSERT_TRUE(over.shown());
    ASSERT_TRUE(
        wait_for_status("Paused while the window \u201cMy Vault \u2014 private\u201d is over the "
                        "areas: watching since"))
        << status();
    keep_screen("privacy-window");
    passes_with_changes(4);
    EXPECT_EQ(saved_files().size(), 3u) << "nothing is saved while the window is there";
  });
  EXPECT_EQ(count_lines(lines,
                        "The watch pauses: the window \u201cMy Vault \u2014 private\u201d "
                        "is over the areas"),
            1);
  // Gone: the watch goes on from what the screen shows without it.
  ASSERT_TRUE(wait_for_status("Watching since")) << status();
  expect_new_reference_then_no_change();
  EXPECT_EQ(saved_files().size(), 3u);

  {
    // By its class, and minimised: a window that is not shown pauses nothing.
    const NamedWindow over({40, 40, 100, 100}, "keepassxc", "KeePassXC", "Database");
    ASSERT_TRUE(over.shown());
    ASSERT_TRUE(wait_for_status("Paused while the window \u201cDatabase\u201d is over the areas"))
        << status();
    over.minimise();
    ASSERT_TRUE(wait_for_status("Watching since")) << status();
  }
  press(control<QPushButton>(w(), "stop_button"));
}

}  // namespace
}  // namespace qmrk::testing
