#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/identity.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "ui/about_dialog.h"
#include "ui/font_pass.h"
#include "ui/update_dialog.h"
#include "update/version_document.h"

namespace qmrk {
namespace {

// Widgets need a QApplication before the first is built and until the last is gone. A global
// environment is set up once before any fixture exists, so the QMainWindow member of DialogTest
// can be constructed.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must come before the QApplication, which reads the scaling settings as it is constructed.
    // With scaling on, the pixel sizes and positions compared below would depend on the display.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  // Ends the application while main is still running; left to the unique_ptr, it would last until
  // googletest deletes its environments at process exit.
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps a reference to argc and the argv pointer, so these three members must
  // outlive it. Members are destroyed in reverse order, so they have to stay declared before app_.
  int argc_ = 1;
  char name_[16] = "update_dialogs";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

::testing::Environment* const qt_application =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

// QTest takes a plain int of milliseconds, and count() drops the unit, so this is right only while
// kEventPatience counts milliseconds.
constexpr int kPatienceMs = static_cast<int>(qmrk::testing::kEventPatience.count());

// Halves the screen and the window separately, which matters for odd sizes: a 401 wide window on a
// 1920 wide screen gives 960 - 200 = 760, while (1920 - 401) / 2 would give 759. It uses the full
// screen, panels included, and the window size without its frame.
QPoint expected_centre_position(const QWidget& window) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return {screen.width() / 2 - window.width() / 2, screen.height() / 2 - window.height() / 2};
}

// Finds a descendant at any depth by its object name. A missing one throws, so the test fails with
// the name in the message instead of going through a null pointer.
template <typename Widget>
Widget& child(const QWidget& parent, const char* name) {
  auto* found = parent.findChild<Widget*>(name);
  if (found == nullptr) throw std::runtime_error(std::string("no child ") + name);
  return *found;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_window_.setWindowTitle("QMRK");
    main_window_.resize(1024, 768);
    main_window_.show();
    // The window must be on screen before a dialog is placed over it; if it never is, the fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_window_, kPatienceMs));
  }

  // Returns a plain pointer that dangles once the dialog is closed and destroyed, so callers keep
  // it in a QPointer. The check inside is an EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  UpdateDialog* show(const std::string& version, const std::string& url, const std::string& notes) {
    UpdateDialog* dialog =
        show_update_dialog(&main_window_, version, url, notes,
                           [this](const std::string& opened) { opened_.push_back(opened); });
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, kPatienceMs));
    return dialog;
  }

  QMainWindow main_window_;
  std::vector<std::string> opened_;
};

TEST_F(DialogTest, ShowsTheOfferBesideAUsableMainWindow) {
  const QPointer<UpdateDialog> dialog =
      show("v1.6.0", "https://d.test/q.exe", "Faster change detection. <b>Not bold</b>");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Update Available");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->parentWidget(), &main_window_);
  EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_NE(dialog->windowHandle(), nullptr);
  // The parent widget alone is about ownership; the transient parent is what tells the window
  // system to keep the dialog with the main window.
  EXPECT_EQ(dialog->windowHandle()->transientParent(), main_window_.windowHandle());
  // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_EQ(dialog->pos(), expected_centre_position(*dialog));

  const auto& heading = child<QLabel>(*dialog, "update_heading");
  EXPECT_EQ(heading.text(), "Update Available");
  // family() gives the family that was asked for, not the one found, so this holds on machines
  // without Helvetica.
  EXPECT_EQ(heading.font().family(), "Helvetica");
  EXPECT_EQ(heading.font().pointSize(), 16);
  EXPECT_TRUE(heading.font().bold());

  const auto& version = child<QLabel>(*dialog, "update_version_label");
  EXPECT_EQ(version.text(), "QMRK v1.6.0 is available.  You have 1.5.0.");
  EXPECT_EQ(version.accessibleName(), version.text());
  EXPECT_EQ(version.font().pointSize(), 10);
  EXPECT_EQ(version.palette().color(version.foregroundRole()), QColor("#444444"));

  const auto& notes = child<QLabel>(*dialog, "update_notes_label");
  const auto& notes_area = child<QScrollArea>(*dialog, "update_notes_scroll");
  EXPECT_EQ(notes_area.size(), notes.size()) << "short notes need no scrolling";
  EXPECT_EQ(notes.text(), "Faster change detection. <b>Not bold</b>");
  // Plain text keeps markup in the notes from being interpreted; the tags in the sample must show
  // up as written.
  EXPECT_EQ(notes.textFormat(), Qt::PlainText);
  EXPECT_TRUE(notes.wordWrap());
  EXPECT_LE(notes.width(), 320);
  EXPECT_EQ(notes.font().pointSize(), 9);
  EXPECT_EQ(notes.palette().color(notes.foregroundRole()), QColor("#666666"));

  const auto& frame = child<QFrame>(*dialog, "update_frame");
  EXPECT_EQ(frame.geometry(), dialog->rect());
  const auto& separator = child<QFrame>(*dialog, "update_separator");
  EXPECT_EQ(separator.frameShape(), QFrame::HLine);
  EXPECT_EQ(separator.width(), frame.width() - 80);
  for (const char* name : {"download_update_button", "later_button"}) {
    const auto& button = child<QPushButton>(*dialog, name);
    EXPECT_EQ(button.accessibleName(), button.text());
    EXPECT_EQ(button.font().family(), "Helvetica");
    EXPECT_EQ(button.font().pointSize(), 11);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button.width(), frame.width() - 80) << name << " is stretched across";
  }
  // Stacked in this order, with the spacing between them.
  const auto& download = child<QPushButton>(*dialog, "download_update_button");
  const auto& later = child<QPushButton>(*dialog, "later_button");
  EXPECT_EQ(heading.y(), 20 + 10);
  // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below it and
  // the next number is the gap. A heading at y 30 and 25 high has bottom 54, which puts the
  // version line at 55 + 4 = 59.
  EXPECT_EQ(version.y(), heading.geometry().bottom() + 1 + 4);
  EXPECT_EQ(notes_area.y(), version.geometry().bottom() + 1 + 6);
  EXPECT_EQ(separator.y(), notes_area.geometry().bottom() + 1 + 8);
  EXPECT_EQ(download.y(), separator.geometry().bottom() + 1 + 12 + 2);
  EXPECT_EQ(later.y(), download.geometry().bottom() + 1 + 2 + 2);
  EXPECT_EQ(frame.height(), later.geometry().bottom() + 1 + 10 + 20);

  // The main window still takes input.
  EXPECT_TRUE(main_window_.isEnabled());
  dialog->close();
  // The dialog may be deleted only from the event loop, so the test waits for the pointer to turn
  // null instead of checking right after close().
  EXPECT_TRUE(qmrk::testing::wait_until([&] { return dialog.isNull(); }))
      << "closing destroys the dialog";
  EXPECT_TRUE(opened_.empty());
}

TEST_F(DialogTest, WithoutNotesTheSeparatorFollowsTheVersionLine) {
  const QPointer<UpdateDialog> dialog = show("1.6.0", std::string(kDefaultDownloadUrl), "");
  // Without notes the label must not exist at all, not even empty. This calls findChild directly
  // because child() would throw.
  EXPECT_EQ(dialog->findChild<QLabel*>("update_notes_label"), nullptr);
  const auto& version = child<QLabel>(*dialog, "update_version_label");
  EXPECT_EQ(version.text(), "QMRK 1.6.0 is available.  You have 1.5.0.");
  // The gap of 6 that otherwise leads to the notes now leads to the separator; the gap of 8
  // belongs below the notes and goes with them.
  EXPECT_EQ(child<QFrame>(*dialog, "update_separator").y(), version.geometry().bottom() + 1 + 6);
  EXPECT_EQ(dialog->pos(), expected_centre_position(*dialog));
  dialog->close();
}

// Texts a hostile answer may hold within the size limit of the version document.
TEST_F(DialogTest, FitsTheScreenWhateverTheVersionAndNotesHold) {
  std::string many_lines;
  for (int line = 0; line < 20000; ++line) many_lines += "line " + std::to_string(line) + "\n";
  const std::string long_version = "2" + std::string(9000, '0');
  const std::string broken_version = "2" + std::string(5000, '\n') + "0";
  // Word wrap has no blank to break at here, so the width has to be limited in some other way.
  const std::string no_blanks(60000, 'x');
  const struct {
    const char* name;
    std::string version;
    std::string notes;
  } cases[] = {
      {"20,000 lines of notes", "1.6.0", many_lines},
      {"a version of 9,000 characters", long_version, "Notes"},
      {"a version of 5,000 line breaks", broken_version, ""},
      {"notes without a blank", "1.6.0", no_blanks},
  };
  // The available area leaves out panels and docks, and frameGeometry() below includes the title
  // bar, so the whole window has to be reachable.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPointer<UpdateDialog> dialog =
        show(c.version, std::string(kDefaultDownloadUrl), c.notes);
    ASSERT_TRUE(dialog);
    const QRect frame = dialog->frameGeometry();
    EXPECT_TRUE(screen.contains(frame))
        << "dialog " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " on " << screen.width() << "x" << screen.height();
    for (const char* name : {"download_update_button", "later_button"}) {
      const auto& button = child<QPushButton>(*dialog, name);
      // A button's own geometry is relative to its parent, so its corner is mapped to screen
      // coordinates before the comparison.
      const QRect on_screen(button.mapToGlobal(QPoint(0, 0)), button.size());
      EXPECT_TRUE(screen.contains(on_screen)) << name;
    }
    const auto& version = child<QLabel>(*dialog, "update_version_label");
    // Only the version may be shortened; the sentence after it must survive, even for the 9,001
    // character version.
    EXPECT_TRUE(version.text().endsWith("is available.  You have 1.5.0.")) << "the line is whole";
    EXPECT_LE(version.width(), 480);
    EXPECT_EQ(version.text().count('\n'), 0);
    if (c.version == long_version) {
      EXPECT_TRUE(version.text().contains(QChar(0x2026))) << "a long version is elided";
    }
    if (c.notes == many_lines) {
      const auto& notes_area = child<QScrollArea>(*dialog, "update_notes_scroll");
      // The label keeps its full height inside a lower scroll area, and the scroll bar's range
      // covers the difference.
      EXPECT_LT(notes_area.height(), child<QLabel>(*dialog, "update_notes_label").height());
      EXPECT_GT(notes_area.verticalScrollBar()->maximum(), 0) << "the notes scroll";
    }
    dialog->close();
    EXPECT_TRUE(qmrk::testing::wait_until([&] { return dialog.isNull(); }));
  }
}

// The scheme is matched without regard to case and the address is passed on unchanged. The right
// scheme alone is not enough: "https:q.exe" names no host and is refused like the empty address.
TEST_F(DialogTest, DownloadOpensOnlyHttpsAddresses) {
  const struct {
    std::string url;
    bool opened;
  } cases[] = {
      {std::string(kDefaultDownloadUrl), true},
      {"https://d.test/releases/QMRK_INSTALLER.exe?from=1.5.0", true},
      {"HTTPS://D.TEST/Q.EXE", true},
      {"file:///etc/passwd", false},
      {"http://d.test/q.exe", false},
      {"javascript:alert(1)", false},
      {"qmrk-custom:run", false},
      {"https:q.exe", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The list is shared by all cases; without clearing it, the second accepted address would be
    // compared with a list of two.
    opened_.clear();
    const QPointer<UpdateDialog> dialog = show("1.6.0", c.url, "");
    ::qmrk::testing::LogCapture logged;
    QTest::mouseClick(&child<QPushButton>(*dialog, "download_update_button"), Qt::LeftButton);
    const bool closed = qmrk::testing::wait_until([&] { return dialog.isNull(); });
    // Read only after the wait, so that anything logged while the dialog closes is counted too.
    // The capture starts after the dialog is shown and so holds nothing from opening it.
    const std::string printed = logged.text();
    EXPECT_TRUE(closed) << c.url << ": the dialog closes either way";
    if (c.opened) {
      EXPECT_EQ(opened_, std::vector<std::string>{c.url});
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_TRUE(opened_.empty()) << c.url;
      EXPECT_EQ(printed, "Refusing to open a download address that is not https: " + c.url + "\n");
    }
  }
}

// The address is one that the download button would open, so an empty list shows that this button
// does not open it.
TEST_F(DialogTest, LaterClosesWithoutOpening) {
  const QPointer<UpdateDialog> dialog = show("1.6.0", std::string(kDefaultDownloadUrl), "Notes");
  QTest::mouseClick(&child<QPushButton>(*dialog, "later_button"), Qt::LeftButton);
  EXPECT_TRUE(qmrk::testing::wait_until([&] { return dialog.isNull(); }));
  EXPECT_TRUE(opened_.empty());
}

TEST_F(DialogTest, AboutDialogIsModalCentredAndFreshEachTime) {
  QPointer<AboutDialog> first;
  // Without a log file, with one, and with one whose path is longer than the line; with the
  // note of a desktop without system-wide hotkeys, alone and below a log file.
  struct Case {
    std::optional<std::filesystem::path> log_file;
    std::vector<std::string> notes;
  };
  const std::string no_hotkey =
      "No system-wide hotkey on this desktop: bind \"qmrk --single-shot\" to a key";
  const Case cases[] = {
      {std::nullopt, {}},
      {"/home/user/.config/brindlewick/qmrk/qmrk.log", {}},
      {"/home/a-rather-long-user-name/.config/brindlewick/qmrk/data/with/many/folders/in/it/"
       "qmrk.log",
       {}},
      {std::nullopt, {no_hotkey}},
      {"/home/user/.config/brindlewick/qmrk/qmrk.log", {no_hotkey}},
  };
  // In Qt's own fonts, and in the program's at the smallest, the first and the largest font
  // scale (the buttons of the dialog follow the scale).
  const std::optional<double> font_scales[] = {std::nullopt, 0.5, 1.0, 2.0};
  const QFont qt_font = QApplication::font();
  const QFont qt_button_font = QApplication::font("QPushButton");
  for (const std::optional<double> font_scale : font_scales) {
    if (font_scale) {
      ui::set_application_font();
      ui::apply_font_scaling(main_window_, *font_scale);
    }
    const std::string fonts =
        font_scale ? "scale " + QString::number(*font_scale).toStdString() : "Qt's fonts";
    for (const auto& [log_file, notes] : cases) {
      SCOPED_TRACE(fonts);
      QPointer<AboutDialog> seen;
      bool inspected = false;
      // Runs in the dialog's own event loop, which begins once the dialog is up.
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = dialog;
        EXPECT_EQ(dialog->windowTitle(), "About Quellmark");
        // 400 x 300 where that holds every line, larger only as far as the fonts need.
        if (!font_scale) {
          EXPECT_EQ(dialog->size(), QSize(400, 300));
        }
        EXPECT_GE(dialog->width(), 400);
        EXPECT_GE(dialog->height(), 300);
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
          const std::string name = label->objectName().toStdString();
          const int needed_height = label->wordWrap() ? label->heightForWidth(label->width())
                                                      : label->sizeHint().height();
          EXPECT_GE(label->height(), needed_height) << name << " is cut";
          if (!label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << name;
          }
          EXPECT_TRUE(dialog->contentsRect().contains(label->geometry())) << name << " is outside";
        }
        EXPECT_EQ(dialog->parentWidget(), &main_window_);
        EXPECT_EQ(dialog->pos(), expected_centre_position(*dialog));
        EXPECT_EQ(child<QLabel>(*dialog, "about_name_label").text(), "Quellmark");
        EXPECT_EQ(child<QLabel>(*dialog, "about_name_label").font().pointSize(), 14);
        EXPECT_TRUE(child<QLabel>(*dialog, "about_name_label").font().bold());
        EXPECT_EQ(child<QLabel>(*dialog, "about_version_label").text(), "Version 1.5.0");
        const auto& description = child<QLabel>(*dialog, "about_description_label");
        EXPECT_TRUE(description.wordWrap());
        EXPECT_EQ(description.width(), 350);
        EXPECT_EQ(description.text(),
                  "Quellmark is a tool that automatically captures screenshots when changes are "
                  "detected on your screen.");
        EXPECT_TRUE(child<QLabel>(*dialog, "about_copyright_label").text().startsWith("Copyright"));
        auto& link = child<QLabel>(*dialog, "about_website_link");
        EXPECT_EQ(link.text().toStdString(), kWebsite);
        EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(link.palette().color(link.foregroundRole()), QColor("blue"));
        QTest::mouseClick(&link, Qt::RightButton);
        EXPECT_TRUE(opened_.empty()) << "only a left click opens the website";
        QTest::mouseClick(&link, Qt::LeftButton);
        EXPECT_EQ(opened_, std::vector<std::string>{std::string(kWebsite)});
        opened_.clear();
        auto* log_line = dialog->findChild<QLabel*>("about_log_file_label");
        ASSERT_EQ(log_line != nullptr, log_file.has_value());
        if (log_file) {
          const QString path = QString::fromStdString(log_file->string());
          EXPECT_EQ(log_line->toolTip(), path);
          EXPECT_TRUE(log_line->text().startsWith("Log file: ")) << log_line->text().toStdString();
          const bool fits = log_file->string().size() < 60;
          EXPECT_EQ(log_line->text() == "Log file: " + path, fits)
              << log_line->text().toStdString();
          EXPECT_LE(log_line->width(), 350);
          EXPECT_GE(log_line->geometry().left(), 20);
          EXPECT_LE(log_line->geometry().right() + 1, dialog->width() - 20);
        }
        auto* note = dialog->findChild<QLabel*>("about_note_label");
        ASSERT_EQ(note != nullptr, !notes.empty());
        if (note != nullptr) {
          // Broken after its colon, not inside the command it names.
          EXPECT_EQ(note->text().toStdString(),
                    "No system-wide hotkey on this desktop:\nbind \"qmrk --single-shot\" to a key");
          EXPECT_EQ(note->accessibleName().toStdString(), notes.front());
          EXPECT_GE(note->geometry().left(), 20);
          EXPECT_LE(note->geometry().right() + 1, dialog->width() - 20);
          const QFontMetrics metrics(note->font());
          EXPECT_EQ(note->height(), 2 * metrics.lineSpacing()) << "two lines, no more";
          auto* website = dialog->findChild<QLabel*>("about_website_link");
          EXPECT_GT(note->geometry().top(), website->geometry().bottom()) << "below the website";
          if (log_line != nullptr) {
            EXPECT_GT(note->geometry().top(), log_line->geometry().bottom())
                << "the note overlaps the log file's line";
          }
        }
        // Everything fits inside the dialog.
        auto& ok = child<QPushButton>(*dialog, "about_ok_button");
        if (note != nullptr) {
          EXPECT_GT(ok.geometry().top(), note->geometry().bottom());
        }
        EXPECT_LE(ok.geometry().bottom() + 1 + 10, dialog->height() - 20);
        inspected = true;
        QTest::mouseClick(&ok, Qt::LeftButton);
      });
      show_about_dialog(
          &main_window_, [this](const std::string& url) { opened_.push_back(url); }, log_file,
          notes);
      EXPECT_TRUE(inspected);
      EXPECT_FALSE(seen) << "the dialog is gone once show_about_dialog returns";
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
  }
  QApplication::setFont(qt_font);
  QApplication::setFont(qt_button_font, "QPushButton");
}

}  // namespace
}  // namespace qmrk
