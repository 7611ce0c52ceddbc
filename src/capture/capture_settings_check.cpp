/*
 * Gates the start of a capture: the save path is checked first, then the two areas, and the first
 * failure ends the check with a single error box. Separately, it turns typed minutes into a number
 * under a fixed ceiling.
 */
#include "capture/capture_settings_check.h"

#include <filesystem>
#include <system_error>

#include "core/number_text.h"
#include "core/paths.h"

namespace qmrk {

bool validate_capture_settings(const FormState& form, Dialogs& dialogs) {
  const std::string& save_path = form.save_path_var.get();
  if (save_path.empty()) {
    dialogs.error("Error", "Please select a save path");
    return false;
  }
  std::error_code error;
  // A folder that already exists is no error here, so repeated starts pass. The error_code
  // overload reports failures without throwing.
  std::filesystem::create_directories(path_from_utf8(save_path), error);
  if (error) {
    dialogs.error("Error",
                  "Could not create save directory: " + error.message() + ": " + save_path);
    return false;
  }
  if (form.screenshot_area_var.get() == kAreaPlaceholder) {
    dialogs.error("Error", "Please set the screenshot area");
    return false;
  }
  if (form.monitor_area_var.get() == kAreaPlaceholder) {
    dialogs.error("Error", "Please set the monitor area");
    return false;
  }
  return true;
}

std::optional<double> parse_span_minutes(std::string_view text) {
  const std::optional<double> minutes = parse_number(text);
  // The limit itself still passes, and there is no lower bound.
  if (!minutes || *minutes > kLongestSpanMinutes) return std::nullopt;
  return minutes;
}

}  // namespace qmrk
