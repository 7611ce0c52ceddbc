#pragma once

#include <exception>
#include <string_view>

#include "core/dialogs.h"

namespace qmrk {

// Reports a failed operation that the user must hear of, both ways at once: the diagnostic
// line `line_lead` followed by the error's description, then a box titled "Error" whose text
// is `box_lead` followed by the same description. For example "Error saving setting: " and
// "Failed to save setting: ". Returns when the box has been answered.
void report_error(Dialogs& dialogs, std::string_view line_lead, std::string_view box_lead,
                  const std::exception& error);

}  // namespace qmrk
