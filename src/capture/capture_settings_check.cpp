#include "capture/capture_settings_check.h"

#include <filesystem>
#include <system_error>

#include "core/number_text.h"
#include "core/paths.h"

namespace qmrk {

std::optional<std::string> capture_settings_problem(const FormState& form) {
  const std::string& save_path = form.save_path_var.get();
  if (save_path.empty()) return "Please select a save path";
  std::error_code error;
  std::filesystem::create_directories(path_from_utf8(save_path), error);
  if (error) return "Could not create save directory: " + error.message() + ": " + save_path;
  if (form.screenshot_area_var.get() == kAreaPlaceholder) return "Please set the screenshot area";
  if (form.monitor_area_var.get() == kAreaPlaceholder) return "Please set the monitor area";
  return std::nullopt;
}

bool validate_capture_settings(const FormState& form, Dialogs& dialogs) {
  const std::optional<std::string> problem = capture_settings_problem(form);
  if (problem) dialogs.error("Error", *problem);
  return !problem;
}

std::optional<double> parse_span_minutes(std::string_view text) {
  const std::optional<double> minutes = parse_number(text);
  // The limit itself still passes, and there is no lower bound.
  if (!minutes || *minutes > kLongestSpanMinutes) return std::nullopt;
  return minutes;
}

}  // namespace qmrk
