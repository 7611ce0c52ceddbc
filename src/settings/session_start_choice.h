#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "platform/session_start.h"

namespace qmrk {

// What Settings > "Start with the desktop session" shows: its check mark says whether the
// desktop starts QMRK at login; its caption says what that start does when it is not a watch
// of the selected profile by this very program.
struct SessionStartShown {
  bool on = false;
  std::string caption;
  bool operator==(const SessionStartShown&) const = default;
};

inline constexpr const char* kSessionStartCaption = "Start with the desktop session";

// The desktop session's start of this program: an entry (src/platform/session_start.h) that
// runs `PROGRAM --start PROFILE --minimized` at login. Nothing of it is kept in the settings
// file: what the entry says is read afresh each time, so the menu shows what is really there,
// whoever wrote it.
class SessionStartChoice {
 public:
  // program: this program's full path, the one the entry starts.
  SessionStartChoice(std::string program, platform::SessionStartEntry entry, Dialogs& dialogs);

  // What the entry starts now, for the profile that is selected among those there are.
  SessionStartShown shown(const std::string& profile,
                          const std::vector<std::string>& profiles) const;
  // The menu entry was chosen: an entry that starts anything is removed; else one that starts
  // a watch with the selected profile (one the settings file holds) is written. A failure is
  // told in a box and changes nothing.
  void toggle(const std::string& profile, const std::vector<std::string>& profiles);
  // The profile was deleted: an entry of this program that starts it would end at login with
  // "There is no profile named ...", so it goes too, and the user is told.
  void profile_deleted(const std::string& profile);

 private:
  struct Started {
    bool this_program = false;
    std::optional<std::string> profile;  // none: it starts QMRK without --start
    std::string program;
  };
  // What the entry starts; none when nothing. Throws when the entry cannot be read.
  std::optional<Started> read() const;

  std::string program_;
  platform::SessionStartEntry entry_;
  Dialogs& dialogs_;
};

}  // namespace qmrk
