#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "support/event_wait.h"
#include "ui/about_dialog.h"
#include "ui/update_dialog.h"
#include "update/version_document.h"

namespace qmrk {
namespace {

class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "update_dialogs";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

::testing::Environment* const qt_application =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

constexpr int kPatienceMs = static_cast<int>(qmrk::testing::kEventPatience.count());

QPoint expected_centre_position(const QWidget& window) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return {screen.width() / 2 - window.width() / 2, screen.height() / 2 - window.height() / 2};
}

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_window_, kPatienceMs));
  }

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
  EXPECT_EQ(dialog->windowHandle()->transientParent(), main_window_.windowHandle());
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_EQ(dialog->pos(), expected_centre_position(*dialog));

  const auto& heading = child<QLabel>(*dialog, "update_heading");
  EXPECT_EQ(heading.text(), "Update Available");
  EXPECT_EQ(heading.font().family(), "Helvetica");
  EXPECT_EQ(heading.font().pointSize(), 16);
  EXPECT_TRUE(heading.font().bold());

  const auto& version = child<QLabel>(*dialog, "update_version_label");
  EXPECT_EQ(version.text(), "QMRK v1.6.0 is available.  You have 1.5.0.");
  EXPECT_EQ(version.accessibleName(), version.text());
  EXPECT_EQ(version.font().pointSize(), 10);
  EXPECT_EQ(version.palette().color(version.foregroundRole()), QColor("#444444"));

  const auto& notes = child<QLabel>(*dialog, "update_notes_label");
  EXPECT_EQ(notes.text(), "Faster change detection. <b>Not bold</b>");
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
  EXPECT_EQ(version.y(), heading.geometry().bottom() + 1 + 4);
  EXPECT_EQ(notes.y(), version.geometry().bottom() + 1 + 6);
  EXPECT_EQ(separator.y(), notes.geometry().bottom() + 1 + 8);
  EXPECT_EQ(download.y(), separator.geometry().bottom() + 1 + 12 + 2);
  EXPECT_EQ(later.y(), download.geometry().bottom() + 1 + 2 + 2);
  EXPECT_EQ(frame.height(), later.geometry().bottom() + 1 + 10 + 20);

  // The main window still takes input.
  EXPECT_TRUE(main_window_.isEnabled());
  dialog->close();
  EXPECT_TRUE(qmrk::testing::wait_until([&] { return dialog.isNull(); }))
      << "closing destroys the dialog";
  EXPECT_TRUE(opened_.empty());
}

TEST_F(DialogTest, WithoutNotesTheSeparatorFollowsTheVersionLine) {
  const QPointer<UpdateDialog> dialog = show("1.6.0", std::string(kDefaultDownloadUrl), "");
  EXPECT_EQ(dialog->findChild<QLabel*>("update_notes_label"), nullptr);
  const auto& version = child<QLabel>(*dialog, "update_version_label");
  EXPECT_EQ(version.text(), "QMRK 1.6.0 is available.  You have 1.5.0.");
  EXPECT_EQ(child<QFrame>(*dialog, "update_separator").y(), version.geometry().bottom() + 1 + 6);
  EXPECT_EQ(dialog->pos(), expected_centre_position(*dialog));
  dialog->close();
}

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
    opened_.clear();
    const QPointer<UpdateDialog> dialog = show("1.6.0", c.url, "");
    ::testing::internal::CaptureStdout();
    QTest::mouseClick(&child<QPushButton>(*dialog, "download_update_button"), Qt::LeftButton);
    const bool closed = qmrk::testing::wait_until([&] { return dialog.isNull(); });
    const std::string printed = ::testing::internal::GetCapturedStdout();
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

TEST_F(DialogTest, LaterClosesWithoutOpening) {
  const QPointer<UpdateDialog> dialog = show("1.6.0", std::string(kDefaultDownloadUrl), "Notes");
  QTest::mouseClick(&child<QPushButton>(*dialog, "later_button"), Qt::LeftButton);
  EXPECT_TRUE(qmrk::testing::wait_until([&] { return dialog.isNull(); }));
  EXPECT_TRUE(opened_.empty());
}

TEST_F(DialogTest, AboutDialogIsModalCentredAndFreshEachTime) {
  QPointer<AboutDialog> first;
  for (int round = 0; round < 2; ++round) {
    QPointer<AboutDialog> seen;
    bool inspected = false;
    // Runs in the dialog's own event loop, which begins once the dialog is up.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen = dialog;
      EXPECT_EQ(dialog->windowTitle(), "About Quellmark");
      EXPECT_EQ(dialog->size(), QSize(400, 300));
      EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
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
      // Everything fits inside the dialog.
      auto& ok = child<QPushButton>(*dialog, "about_ok_button");
      EXPECT_LE(ok.geometry().bottom() + 1 + 10, dialog->height() - 20);
      inspected = true;
      QTest::mouseClick(&ok, Qt::LeftButton);
    });
    show_about_dialog(&main_window_, [this](const std::string& url) { opened_.push_back(url); });
    EXPECT_TRUE(inspected);
    EXPECT_FALSE(seen) << "the dialog is gone once show_about_dialog returns";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace
}  // namespace qmrk
