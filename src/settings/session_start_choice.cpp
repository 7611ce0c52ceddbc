#include "settings/session_start_choice.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/error_report.h"
#include "core/log.h"
#include "core/paths.h"
#include "settings/settings_map.h"

namespace qmrk {

namespace {

bool same_program(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Another spelling of the same file (a link to it, a different letter case on Windows).
  std::error_code error;
  return std::filesystem::equivalent(path_from_utf8(a), path_from_utf8(b), error) && !error;
}

bool offered(const std::string& profile, const std::vector<std::string>& profiles) {
  return is_profile_name(profile) &&
         std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

}  // namespace

SessionStartChoice::SessionStartChoice(std::string program, platform::SessionStartEntry entry,
                                       Dialogs& dialogs)
    : program_(std::move(program)), entry_(std::move(entry)), dialogs_(dialogs) {}

std::optional<SessionStartChoice::Started> SessionStartChoice::read() const {
  const std::optional<std::vector<std::string>> command = platform::read_session_start(entry_);
  if (!command) return std::nullopt;
  Started started;
  started.program = command->front();
  started.this_program = same_program(started.program, program_);
  const auto start = std::find(command->begin() + 1, command->end(), "--start");
  if (start != command->end() && start + 1 != command->end()) started.profile = *(start + 1);
  return started;
}

SessionStartShown SessionStartChoice::shown(const std::string& profile,
                                            const std::vector<std::string>& profiles) const {
  const std::string caption = kSessionStartCaption;
  std::optional<Started> started;
  try {
    started = read();
  } catch (const std::exception&) {
    // Said when the user chooses the entry: writing it again then tells why, or mends it.
    return {false, caption + " (the entry cannot be read)"};
  }
  if (!started) return {false, caption};
  if (started->this_program && started->profile == profile) return {true, caption};
  std::string what = started->profile ? "starts \"" + *started->profile + "\""
                                      : std::string("starts QMRK without a profile");
  if (!started->this_program) {
    what += " from " + started->program;
  } else if (started->profile && !offered(*started->profile, profiles)) {
    // Renamed or deleted by hand: at login it would end with "There is no profile named".
    what += ", which is no longer a setting";
  }
  return {true, caption + " (" + what + ")"};
}

void SessionStartChoice::toggle(const std::string& profile,
                                const std::vector<std::string>& profiles) {
  const std::string place = platform::session_start_place(entry_);
  try {
    std::optional<Started> started;
    try {
      started = read();
    } catch (const std::exception& error) {
      // An entry that cannot be read is written over, if it can be (never through a link).
      log_warning(std::string("The desktop session's entry cannot be read: ") + error.what());
    }
    if (started) {
      platform::remove_session_start(entry_);
      print_line("The desktop session no longer starts QMRK: removed " + place);
      return;
    }
    if (!offered(profile, profiles)) {
      dialogs_.warning("Warning", "Please select a setting first.");
      return;
    }
    platform::write_session_start(entry_, {program_, "--start", profile, "--minimized"});
    print_line("The desktop session starts QMRK watching with the profile " + profile + ": " +
               place);
  } catch (const std::exception& error) {
    report_error(dialogs_, "Error changing the start with the desktop session: ",
                 "Could not change the start with the desktop session: ", error);
  }
}

void SessionStartChoice::profile_deleted(const std::string& profile) {
  try {
    const std::optional<Started> started = read();
    if (!started || !started->this_program || started->profile != profile) return;
    platform::remove_session_start(entry_);
    print_line("The desktop session no longer starts QMRK: it started the deleted profile " +
               profile + " (removed " + platform::session_start_place(entry_) + ")");
    dialogs_.information(kSessionStartCaption,
                         "The desktop session no longer starts QMRK: it started the deleted "
                         "setting '" +
                             profile + "'.");
  } catch (const std::exception& error) {
    report_error(dialogs_, "Error changing the start with the desktop session: ",
                 "Could not change the start with the desktop session: ", error);
  }
}

}  // namespace qmrk
