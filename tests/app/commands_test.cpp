// The small commands, through the real program object on a virtual display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/quellmark.h"
#include "core/identity.h"
#include "support/app_fixture.h"
#include "support/controls.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"
#include "support/seam_services.h"
#include "ui/main_window.h"
#include "ui/section.h"
#include "ui/sections/bottom_bar.h"

namespace fs = std::filesystem;

namespace {

using qmrk::testing::control;

// The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
// stays zero and the string ends even if a long name fills the rest.
std::string system_host_name() {
  char buffer[256] = {};
  gethostname(buffer, sizeof buffer - 1);
  return buffer;
}

// The program object is declared last, so it is destroyed before the clock, timers, dialogs and
// folder that its services were built from. Keep new members that the services use above it.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    services_ = qmrk::testing::seam_services(clock_, timers_, dialogs_, dir_);
    // This has to be in place before the program object is built from the services on the next
    // line. A visit to the website then lands in a list instead of a browser.
    services_.open_url = [this](const std::string& url) { opened_urls_.push_back(url); };
    app_ = std::make_unique<qmrk::Quellmark>(services_);
  }
  void TearDown() override {
    app_.reset();
    // Events still posted after the program is gone are handled here, while the fixture's members
    // exist.
    QCoreApplication::processEvents();
  }
  qmrk::ui::MainWindow& w() { return *app_->window(); }

  // Puts a recording xdg-open first on PATH: the real opener starts it with the folder.
  fs::path install_recording_opener() {
    const fs::path log = dir_ / "opened.txt";
    // Each argument becomes one bracketed line, so a path split in two would show as two lines.
    // The script writes to a .part file and renames it at the end, so once the log exists under
    // its own name it is complete, and a test may wait for its existence alone.
    install_opener("for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log.string() +
                   ".part'; done\nmv '" + log.string() + ".part' '" + log.string() + "'\n");
    return log;
  }
  // Puts an xdg-open of this script first on PATH.
  void install_opener(const std::string& script_text) {
    const fs::path script = dir_ / "bin" / "xdg-open";
    // The stream is a temporary and closes at the end of this statement. Linux refuses to run a
    // script's file while it is still open for writing.
    std::ofstream(script) << "#!/bin/sh\n" << script_text;
    fs::permissions(script, fs::perms::owner_all);
    // Call this once per test: a second call would save the already changed PATH as the old one.
    old_path_ = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString((dir_ / "bin").string() + ":") + old_path_);
  }
  // Lets the event loop and the clock run until done() holds.
  bool run_until(const std::function<bool()>& done) {
    return qmrk::testing::wait_until([&] {
      // The timers follow the manual clock, so real waiting alone would not bring the program's
      // next look at its openers due. Each round moves the clock on by one such interval.
      timers_.advance(qmrk::FolderOpening::kAskEvery);
      return done();
    });
  }
  // The environment belongs to the whole process, so a test that changed PATH has to put it back
  // or later tests inherit it. Without a saved value this would set an empty PATH.
  void restore_path() { qputenv("PATH", old_path_); }

  qmrk::testing::TestFolder folder_{"qmrk-commands"};
  // Initialised from folder_, so it must stay declared after it.
  const fs::path dir_ = folder_.path();
  QByteArray old_path_;
  qmrk::testing::ManualClock clock_;
  qmrk::testing::ManualTimers timers_{clock_};
  qmrk::testing::RecordingDialogs dialogs_;
  qmrk::Services services_;
  std::vector<std::string> opened_urls_;
  std::unique_ptr<qmrk::Quellmark> app_;
};

TEST_F(Commands, OpenFolderWarnsForAnEmptyOrMissingFolderAndCreatesNothing) {
  control<QPushButton>(w(), "open_folder_button")->click();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Warning");
  EXPECT_EQ(dialogs_.boxes[0].text, "Please select a save path first.");
  app_->form().save_path_var.set((dir_ / "missing").string());
  control<QAction>(w(), "open_images_folder_action")->trigger();
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[1].kind, "warning");
  EXPECT_EQ(dialogs_.boxes[1].text, "The save folder does not exist.");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Commands, OpenFolderHandsTheFolderOverAsOneArgument) {
  const fs::path log = install_recording_opener();
  // Blanks, quotes and a semicolon would split or run something if a shell saw the path.
  const fs::path folder = dir_ / "my captures; echo 'x'";
  fs::create_directories(folder);
  app_->form().save_path_var.set(folder.string());
  control<QPushButton>(w(), "open_folder_button")->click();
  // PATH matters just for the click, which starts the opener; the child keeps the environment it
  // was given.
  restore_path();
  ASSERT_TRUE(run_until([&] { return fs::exists(log); })) << "the opener never ran";
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[" + folder.string() + "]\n");
  EXPECT_TRUE(run_until([&] { return app_->folder_openers_running() == 0; }));
  EXPECT_TRUE(dialogs_.boxes.empty());
}

// The file manager an opener starts may keep it running for as long as it is open.
TEST_F(Commands, OpenFolderWaitsForNoOpenerAndReportsOneThatFailsWhenItEnds) {
  // Two files serve as signals: the test creates the first to let the script go on, and the script
  // creates the second just before it exits.
  const fs::path go_on = dir_ / "go on";
  const fs::path ended = dir_ / "ended";
  // Runs until the test lets it end (at most 20 s), then fails as without a file manager.
  install_opener("i=0\nwhile [ ! -e '" + go_on.string() + "' ] && [ $i -lt 200 ]; do\n" +
                 "  sleep 0.1; i=$((i + 1))\ndone\ntouch '" + ended.string() + "'\nexit 3\n");
  fs::create_directories(dir_ / "shots");
  app_->form().save_path_var.set((dir_ / "shots").string());
  control<QPushButton>(w(), "open_folder_button")->click();
  restore_path();
  // The first signal file does not exist yet, so a click that waited would have sat out the
  // script's full time limit and found this file there.
  EXPECT_FALSE(fs::exists(ended)) << "the click waited for the opener to end";
  EXPECT_TRUE(dialogs_.boxes.empty());

  std::ofstream(go_on) << "";
  // The failure shows up through the timers, which is why run_until has to drive the clock before
  // a box can be expected.
  ASSERT_TRUE(run_until([&] { return !dialogs_.boxes.empty(); }));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  EXPECT_EQ(dialogs_.boxes[0].text,
            "Could not open folder: xdg-open ended with exit status 3: a required tool could not "
            "be found");
  EXPECT_EQ(app_->folder_openers_running(), 0u);
}

TEST_F(Commands, OpenFolderReportsAnOpenerThatCannotStart) {
  fs::create_directories(dir_ / "shots");
  app_->form().save_path_var.set((dir_ / "shots").string());
  old_path_ = qgetenv("PATH");
  // The bin folder is empty here because install_opener was not called. The start itself fails, so
  // the box is expected straight after the click, without run_until.
  qputenv("PATH", QByteArray::fromStdString((dir_ / "bin").string()));  // no xdg-open anywhere
  control<QPushButton>(w(), "open_folder_button")->click();
  restore_path();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Error");
  // Searching backwards from position 0 can match just at the start, so this tests the prefix and
  // leaves the system's own reason open.
  EXPECT_EQ(dialogs_.boxes[0].text.rfind("Could not open folder: ", 0), 0u)
      << dialogs_.boxes[0].text;
}

TEST_F(Commands, CopyMachineNamePutsExactlyTheHostNameOnTheClipboard) {
  // A known other text rules out a pass on a host name left by an earlier test.
  QGuiApplication::clipboard()->setText("something else");
  ::qmrk::testing::LogCapture logged;
  control<QAction>(w(), "copy_machine_name_action")->trigger();
  const std::string out = logged.text();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), system_host_name());
  EXPECT_EQ(out, "Copied machine name to clipboard: " + system_host_name() + "\n");
}

TEST_F(Commands, ClickOnTheSettingsSurfaceCopiesButAClickOnAControlDoesNot) {
  QGuiApplication::clipboard()->setText("before");
  // A click on a caption or a button inside the section runs only that control.
  QTest::mouseClick(control<QPushButton>(w(), "same_as_screenshot_button"), Qt::LeftButton);
  QWidget* caption =
      control<qmrk::ui::Section>(w(), "Settings")->findChild<QWidget*>("caption Save Path:");
  ASSERT_NE(caption, nullptr);
  QTest::mouseClick(caption, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  // The empty surface to the right of the heading.
  QWidget* heading = control<qmrk::ui::Section>(w(), "Settings")->heading();
  const QPoint empty_spot(control<qmrk::ui::Section>(w(), "Settings")->width() / 2,
                          heading->geometry().center().y());
  // If a layout change put a control at this spot, the click below would test that control instead
  // of the section, so the test stops here.
  ASSERT_EQ(control<qmrk::ui::Section>(w(), "Settings")->childAt(empty_spot), nullptr);
  QTest::mouseClick(control<qmrk::ui::Section>(w(), "Settings"), Qt::LeftButton, {}, empty_spot);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), system_host_name());
}

TEST_F(Commands, WebsiteOpensFromTheLinkAndTheHelpMenu) {
  QTest::mouseClick(control<qmrk::ui::HoverLinkLabel>(w(), "link_label"), Qt::LeftButton);
  control<QAction>(w(), "visit_website_action")->trigger();
  QTest::mouseClick(control<qmrk::ui::HoverLinkLabel>(w(), "link_label"), Qt::RightButton);
  EXPECT_EQ(opened_urls_,
            (std::vector<std::string>{std::string(qmrk::kWebsite), std::string(qmrk::kWebsite)}));
  EXPECT_NE(qmrk::kWebsite.find(".example"), std::string::npos);
}

// File > Export Captures as PDF...: the entry is there by its text; the save folder's captures
// go into the chosen file, with a box that says so, and a file there is not replaced unasked.
TEST_F(Commands, ExportCapturesAsPdfWritesTheSaveFoldersCapturesAndSaysSo) {
  QAction* entry = w().findChild<QAction*>("export_pdf_action");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text().toStdString(), "&Export Captures as PDF\u2026");
  const fs::path shots = dir_ / "shots";
  fs::create_directories(shots);
  for (const char* name : {"capture_20250302_140509_0.png", "capture_20250302_140515_1.png"}) {
    QImage slide(160, 90, QImage::Format_RGB888);
    slide.fill(Qt::white);
    ASSERT_TRUE(slide.save(QString::fromStdString((shots / name).string()), "PNG"));
  }
  const fs::path out = dir_ / "talk.pdf";
  app_->commands().export_captures_pdf_to(out, false);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "warning") << "no save path yet";
  app_->form().save_path_var.set(shots.string());
  app_->commands().export_captures_pdf_to(out, false);
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[1].kind, "information");
  EXPECT_EQ(dialogs_.boxes[1].text, "Exported 2 pages to " + out.string() + ".");
  ASSERT_TRUE(fs::exists(out));
  app_->commands().export_captures_pdf_to(out, false);
  ASSERT_EQ(dialogs_.boxes.size(), 3u);
  EXPECT_EQ(dialogs_.boxes[2].kind, "error");
  EXPECT_EQ(dialogs_.boxes[2].text, "Failed to export the PDF: " + out.string() + " exists");
  app_->commands().export_captures_pdf_to(out, true);
  ASSERT_EQ(dialogs_.boxes.size(), 4u);
  EXPECT_EQ(dialogs_.boxes[3].kind, "information");
}

// A save folder that gives no PDF is said at once, as the export says it, before any file
// name is asked for.
TEST_F(Commands, ExportCapturesAsPdfFromAFolderWithoutCapturesSaysSoBeforeTheChooser) {
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty);
  std::ofstream(empty / "notes.txt") << "no capture";
  const fs::path missing = dir_ / "missing";
  for (const auto& [folder, problem] :
       {std::pair{empty, "no capture files in " + empty.string()},
        std::pair{missing, missing.string() + " is not a folder"}}) {
    app_->form().save_path_var.set(folder.string());
    dialogs_.boxes.clear();
    bool chooser_shown = false;
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        chooser_shown = true;
        modal->close();
      }
    });
    app_->commands().export_captures_pdf();
    QCoreApplication::processEvents();
    EXPECT_FALSE(chooser_shown) << folder.string();
    ASSERT_EQ(dialogs_.boxes.size(), 1u) << folder.string();
    EXPECT_EQ(dialogs_.boxes[0].kind, "error");
    EXPECT_EQ(dialogs_.boxes[0].text, "Failed to export the PDF: " + problem);
    EXPECT_FALSE(fs::exists(folder / "captures.pdf"));
  }
}

}  // namespace
