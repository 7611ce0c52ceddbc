/*
 * Drives the dialog that asks for the name of a new setting with key strokes and mouse clicks on
 * windows that are really shown. It checks the dialog's looks, its place over the main window, and
 * which names it accepts, refuses with a box or passes over in silence. The fixture supplies the
 * main window, a settings map with two names already taken, and a recorder in which refusals can
 * be read back. Input is sent once the dialog is active; ask() blocks, so its answers are queued
 * on a timer beforehand.
 */
#include "ui/new_setting_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/event_wait.h"
#include "support/recording_dialogs.h"

namespace qmrk {
namespace {

constexpr int kPatienceMs = static_cast<int>(testing::kEventPatience.count());

// Built on the first call and shared by the whole run, as Qt allows one application object at a
// time. QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// static as well.
QApplication& application() {
  static int argc = 1;
  static char name[] = "test_new_setting_dialog";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

class NewSettingDialogTest : public ::testing::Test {
 protected:
  // Runs before the first fixture is constructed; main_window is a QWidget member and cannot be
  // created without an application.
  static void SetUpTestSuite() { application(); }

  NewSettingDialogTest() {
    main_window.setGeometry(300, 200, 1024, 768);
    main_window.show();
    // EXPECT rather than ASSERT: a fatal assertion returns from its function, which GoogleTest
    // does not support in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main_window, kPatienceMs));
    // Both keys count as taken names, the window entry as well as the profile.
    settings = SettingsMap::parse(R"({"__window_x__": 3, "Office": {}})");
  }

  // Shows a dialog, types the text into its entry and presses Return.
  std::unique_ptr<NewSettingDialog> type_and_press_return(const QString& text) {
    auto dialog = std::make_unique<NewSettingDialog>(&main_window, settings, dialogs);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get(), kPatienceMs));
    // The test library types ASCII only; other text is put in as a paste would.
    bool ascii = true;
    // 0x80 is the first code beyond ASCII, so the e-acute in one of the names below, U+00E9, sends
    // the whole text through insert().
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
      QTest::keyClicks(dialog->name_entry(), text);
    } else {
      dialog->name_entry()->insert(text);
    }
    // The dialog is handed back whether Return closed it or not, and the caller reads the outcome
    // from it.
    QTest::keyClick(dialog->name_entry(), Qt::Key_Return);
    return dialog;
  }

  QWidget main_window;
  SettingsMap settings;
  // Boxes pile up over a test, so a test that counts them per name clears the list first.
  testing::RecordingDialogs dialogs;
};

TEST_F(NewSettingDialogTest, LooksAsItShould) {
  NewSettingDialog dialog(&main_window, settings, dialogs);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
  EXPECT_EQ(dialog.windowTitle(), "New Setting");
  EXPECT_EQ(dialog.size(), QSize(600, 250));
  // Equal limits mean that the user cannot resize the dialog.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(dialog.parentWidget(), &main_window);
  // This is the focus inside the dialog. The application-wide focus checked next may follow later,
  // so that one is waited for.
  EXPECT_EQ(dialog.focusWidget(), dialog.name_entry());
  EXPECT_TRUE(
      testing::wait_until([&] { return QApplication::focusWidget() == dialog.name_entry(); }));

  auto* prompt = dialog.findChild<QLabel*>("new_setting_prompt");
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->text(), "Enter Name for New Setting");
  EXPECT_EQ(prompt->font().family(), "Arial");
  EXPECT_EQ(prompt->font().pointSize(), 24);
  EXPECT_TRUE(prompt->font().bold());
  EXPECT_EQ(dialog.name_entry()->font().pointSize(), 20);

  for (QWidget* control : std::initializer_list<QWidget*>{
           prompt, dialog.name_entry(), dialog.ok_button(), dialog.cancel_button()}) {
    EXPECT_FALSE(control->objectName().isEmpty());
    EXPECT_FALSE(control->accessibleName().isEmpty());
  }
  EXPECT_EQ(dialog.name_entry()->accessibleName(), "Enter Name for New Setting");
  EXPECT_EQ(dialog.ok_button()->text(), "OK");
  EXPECT_EQ(dialog.ok_button()->accessibleName(), "OK");
  EXPECT_EQ(dialog.cancel_button()->accessibleName(), "Cancel");
  // OK left of Cancel, both inside the dialog's margins.
  EXPECT_LT(dialog.ok_button()->geometry().right(), dialog.cancel_button()->geometry().left());
  EXPECT_GE(dialog.name_entry()->geometry().left(), 20);
  EXPECT_LE(dialog.name_entry()->geometry().right(), 600 - 20);
}

TEST_F(NewSettingDialogTest, SitsCentredOverTheMainWindow) {
  // Half the main window's size is added to its corner and half of the dialog's 600x250 taken off:
  // 448 + 512 - 300 = 660 and 156 + 384 - 125 = 415.
  EXPECT_EQ(NewSettingDialog::position_over(QRect(448, 156, 1024, 768)), QPoint(660, 415));
  // Odd sizes round down, 1101 / 2 to 550 and 801 / 2 to 400, and a corner at negative coordinates
  // is not moved onto the screen.
  EXPECT_EQ(NewSettingDialog::position_over(QRect(-8, -8, 1101, 801)),
            QPoint(-8 + 550 - 300, -8 + 400 - 125));
  NewSettingDialog dialog(&main_window, settings, dialogs);
  const QPoint expected = NewSettingDialog::position_over(main_window.geometry());
  EXPECT_EQ(dialog.pos(), expected);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
  // Read again once the window is exposed, since a window manager may move a window as it appears.
  EXPECT_EQ(dialog.pos(), expected);
}

TEST_F(NewSettingDialogTest, AcceptsOnlyCleanNamesThatAreNotTakenYet) {
  struct Case {
    QString typed;
    std::optional<std::string> accepted;  // none: the dialog stays open
    const char* box;                      // nullptr: no box
  };
  // Outer spaces go before the forbidden characters do: "# Day" has none to trim, then loses its
  // "#" and keeps the space as " Day". The taken names are compared after cleaning, so " Office! "
  // collides with "Office". Text that is blank from the start is passed over without a box, while
  // "!?#", which cleaning empties, gets one.
  const Case cases[] = {
      {"  My Setting!", "My Setting", nullptr},
      {"# Day", " Day", nullptr},
      {"__extra__", "__extra__", nullptr},
      {QString::fromUtf8("Caf\xC3\xA9 2"), "Caf\xC3\xA9 2", nullptr},
      {"   ", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
      {"!?#", std::nullopt, "Setting name must contain valid characters"},
      {"Office", std::nullopt, "A setting with this name already exists!"},
      {" Office! ", std::nullopt, "A setting with this name already exists!"},
      {"__window_x__", std::nullopt, "A setting with this name already exists!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    dialogs.boxes.clear();
    const auto dialog = type_and_press_return(c.typed);
    EXPECT_EQ(dialog->accepted_name(), c.accepted);
    // The dialog closes exactly when it has accepted a name.
    EXPECT_EQ(dialog->isVisible(), !c.accepted);
    if (c.box) {
      // Fatal, because boxes[0] is read next.
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].kind, "error");
      EXPECT_EQ(dialogs.boxes[0].title, "Error");
      EXPECT_EQ(dialogs.boxes[0].text, c.box);
    } else {
      EXPECT_TRUE(dialogs.boxes.empty());
    }
  }
}

TEST_F(NewSettingDialogTest, ReturnActsAsOkWhereverTheFocusIs) {
  NewSettingDialog dialog(&main_window, settings, dialogs);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
  QTest::keyClicks(dialog.name_entry(), "Home");
  // A focused push button in a QDialog normally takes Return for itself, which here would cancel.
  dialog.cancel_button()->setFocus();
  QTest::keyClick(dialog.cancel_button(), Qt::Key_Return);
  EXPECT_EQ(dialog.accepted_name(), "Home");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(NewSettingDialogTest, EscapeAndCancelGiveNoName) {
  const auto escaped = std::make_unique<NewSettingDialog>(&main_window, settings, dialogs);
  escaped->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(escaped.get(), kPatienceMs));
  // A name is typed first, so that an empty answer shows the text was dropped and not merely
  // missing.
  QTest::keyClicks(escaped->name_entry(), "Home");
  QTest::keyClick(escaped->name_entry(), Qt::Key_Escape);
  EXPECT_FALSE(escaped->isVisible());
  EXPECT_EQ(escaped->accepted_name(), std::nullopt);

  NewSettingDialog cancelled(&main_window, settings, dialogs);
  cancelled.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&cancelled, kPatienceMs));
  QTest::keyClicks(cancelled.name_entry(), "Home");
  QTest::mouseClick(cancelled.cancel_button(), Qt::LeftButton);
  EXPECT_FALSE(cancelled.isVisible());
  EXPECT_EQ(cancelled.accepted_name(), std::nullopt);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// ask() runs its own event loop and returns only when the dialog closes. The zero timer set before
// it fires inside that loop, where the dialog is found as the active modal widget.
TEST_F(NewSettingDialogTest, AskWaitsForTheAnswer) {
  // The first OK is refused with a box; the dialog stays and takes a second name.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<NewSettingDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->name_entry(), "Office");
    QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
    dialog->name_entry()->clear();
    // The slash is dropped in cleaning, hence "WorkHome" below.
    QTest::keyClicks(dialog->name_entry(), "Work/Home");
    QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
  });
  EXPECT_EQ(NewSettingDialog::ask(&main_window, settings, dialogs), "WorkHome");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "A setting with this name already exists!");

  QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
  EXPECT_EQ(NewSettingDialog::ask(&main_window, settings, dialogs), std::nullopt);
}

}  // namespace
}  // namespace qmrk
