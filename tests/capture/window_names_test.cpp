// Which windows the names of "Pause for these windows" stand for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/privacy_pause.h"

namespace qmrk::capture {
namespace {

struct NameCase {
  const char* title;
  const char* instance;
  const char* class_name;
  std::vector<std::string> names;
  std::optional<std::string> matched;
};

TEST(WindowNames, AClassMatchesWholeATitleInPartAndCapitalsDoNotCount) {
  const NameCase cases[] = {
      // Either part of WM_CLASS, whole, in any capitals.
      {"Passwords.kdbx - KeePassXC", "keepassxc", "KeePassXC", {"keepassxc"}, "keepassxc"},
      {"Untitled", "keepassxc", "KeePassXC", {"KEEPASSXC"}, "KEEPASSXC"},
      {"Untitled", "keepassxc", "KeePassXC", {"KeePass"}, std::nullopt},
      // A part of the title, in any capitals, beyond ASCII too.
      {"Bitwarden \u2014 Vault", "", "Chromium", {"vault"}, "vault"},
      {"Übersicht der Passwörter", "", "", {"PASSWÖRTER"}, "PASSWÖRTER"},
      {"Mail", "thunderbird", "Thunderbird", {"vault", "keepassxc"}, std::nullopt},
      // The first name that matches is told; blanks around a name do not count, and a blank
      // name matches nothing.
      {"Vault", "vault", "Vault", {" ", "", " vault ", "Vault"}, " vault "},
      {"Anything", "any", "Any", {"   "}, std::nullopt},
      // A window without a title is found by its class only.
      {"", "1password", "1Password", {"1password"}, "1password"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.title);
    const platform::DesktopWindow window{c.title, c.instance, c.class_name, {}};
    EXPECT_EQ(matching_window_name(window, c.names), c.matched);
  }
}

}  // namespace
}  // namespace qmrk::capture
