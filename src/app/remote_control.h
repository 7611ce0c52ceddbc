#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "capture/capture_controllers.h"
#include "capture/capture_status.h"
#include "core/form_state.h"
#include "settings/profile_controller.h"

namespace qmrk {

// The running copy's side of `qmrk --start PROFILE`, --stop, --pause, --resume and --status:
// each command does what the window's button of the same name does and answers with a word
// the asking command turns into its message and exit code, and the status line.
class RemoteControl {
 public:
  RemoteControl(FormState& form, ProfileController& profiles, CaptureControllers& capture,
                const CaptureStatus& status)
      : form_(form), profiles_(profiles), capture_(capture), status_(status) {}

  SingleInstance::RemoteAnswer answer(const std::string& command, const std::string& argument);

  // Picks the profile as the combobox does and starts a watch with it; a watch of another
  // profile is stopped first. Words: "started", "already-watching", "unknown-profile" (the
  // text lists the profiles there are), "refused" (the text says what is missing),
  // "not-started". asked_from: who asked, for the log ("from the command line").
  SingleInstance::RemoteAnswer start(const std::string& profile,
                                     const std::string& asked_from = "from the command line");

 private:
  SingleInstance::RemoteAnswer with_status(const char* word) const;
  // What keeps a watch with this profile from starting; none when it can.
  std::optional<std::string> problem_of_profile(const std::string& profile) const;

  FormState& form_;
  ProfileController& profiles_;
  CaptureControllers& capture_;
  const CaptureStatus& status_;
};

// Whether a settings file holds a profile of this name (names beginning with "__" are the
// file's own members, never a profile's).
bool is_profile_name(const std::vector<std::string>& names, const std::string& name);

// The message of a start asked for a profile the file does not have.
std::string unknown_profile_text(const std::string& name, const std::vector<std::string>& names);

}  // namespace qmrk
