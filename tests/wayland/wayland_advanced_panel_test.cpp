// The Advanced part on a Wayland desktop: beside "Pause for these windows:" it says that the
// option is not available there, as the program sees it (the private headless desktop of
// wayland-session).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>

#include "core/form_state.h"
#include "support/controls.h"
#include "support/event_wait.h"
#include "ui/advanced_panel.h"

namespace qmrk {
namespace {

TEST(WaylandAdvancedPanel, PausingForWindowsIsSaidToBeUnavailableBesideItsEntry) {
  FormState form;
  QWidget section;
  auto* layout = new QVBoxLayout(&section);
  ui::AdvancedPanel panel(&section);
  layout->addWidget(panel.options());
  layout->addWidget(panel.details());
  panel.bind(form);
  section.show();
  testing::control<QToolButton>(section, "advanced_toggle")->click();
  auto* note = testing::control<QLabel>(section, "pause_for_windows_unavailable");
  ASSERT_TRUE(testing::wait_until([&] { return note->isVisible(); }));
  EXPECT_EQ(note->text().toStdString(),
            "Not available on Wayland: the desktop does not tell programs where other windows are");
  EXPECT_EQ(note->accessibleName(), note->text());
  // Still editable: the profile may be used on an X11 desktop as well.
  EXPECT_TRUE(testing::control<QLineEdit>(section, "pause_for_windows_entry")->isEnabled());
  if (const char* shots = std::getenv("QMRK_TEST_SHOTS")) {
    testing::wait_until([] { return false; }, 500);
    QProcess::execute("grim", {QString(shots) + "/wayland-advanced.png"});
  }
}

}  // namespace
}  // namespace qmrk
