#include "app/remote_control.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "capture/capture_settings_check.h"
#include "core/log.h"
#include "settings/profile_record.h"

namespace qmrk {

bool is_profile_name(const std::vector<std::string>& names, const std::string& name) {
  return !name.starts_with("__") && std::find(names.begin(), names.end(), name) != names.end();
}

std::string unknown_profile_text(const std::string& name, const std::vector<std::string>& names) {
  std::string text = "There is no profile named \"" + name + "\"";
  if (names.empty()) return text + " (there are no profiles yet)";
  text += " (the profiles are";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? " \"" : ", \"") + names[i] + "\"";
  }
  return text + ")";
}

SingleInstance::RemoteAnswer RemoteControl::with_status(const char* word) const {
  return {word, status_.status_line()};
}

SingleInstance::RemoteAnswer RemoteControl::answer(const std::string& command,
                                                   const std::string& argument) {
  Watch& watch = capture_.watch;
  if (command == "start") return start(argument);
  if (command == "status") {
    return with_status(watch.capture_active() && !watch.paused() ? "watching" : "not-watching");
  }
  if (command == "stop") {
    if (!watch.capture_active()) return with_status("idle");
    print_line("Stopping the watch, as asked from the command line");
    watch.stop_capture();
    return with_status("stopped");
  }
  if (command == "pause" || command == "resume") {
    if (!watch.capture_active()) return with_status("idle");
    const bool pausing = command == "pause";
    if (watch.paused() == pausing) return with_status(pausing ? "already-paused" : "not-paused");
    print_line(pausing ? "Pausing the watch, as asked from the command line"
                       : "Resuming the watch, as asked from the command line");
    watch.toggle_pause();
    return with_status(pausing ? "paused" : "resumed");
  }
  return {"unknown-command", command};
}

std::optional<std::string> RemoteControl::problem_of_profile(const std::string& profile) const {
  if (form_.setting_var.get() == profile) return capture_settings_problem(form_);
  FormState values;
  // What is wrong in the record is told when the profile is loaded.
  (void)apply_selected_profile(profiles_.settings().record(profile), values);
  return capture_settings_problem(values);
}

SingleInstance::RemoteAnswer RemoteControl::start(const std::string& profile,
                                                  const std::string& asked_from) {
  const std::vector<std::string> names = profiles_.settings().profile_names();
  if (!is_profile_name(names, profile)) {
    print_line("A start " + asked_from + " asked for an unknown profile: " + profile);
    return {"unknown-profile", unknown_profile_text(profile, names)};
  }
  Watch& watch = capture_.watch;
  if (watch.capture_active() && form_.setting_var.get() == profile) {
    return with_status("already-watching");
  }
  // Checked on the profile's own values first: a start that cannot be made changes nothing,
  // and is said to the asking command rather than in a box no one may be there to close.
  if (const std::optional<std::string> problem = problem_of_profile(profile)) {
    print_line("A start " + asked_from + " with the profile " + profile +
               " was refused: " + *problem);
    return {"refused", *problem};
  }
  print_line("Starting a watch with the profile " + profile + ", as asked " + asked_from);
  if (watch.capture_active()) watch.stop_capture();
  if (form_.setting_var.get() != profile) {
    form_.setting_var.set(profile);
    profiles_.load_selected_setting();
  }
  watch.start_capture();
  return with_status(watch.capture_active() ? "started" : "not-started");
}

}  // namespace qmrk
