/*
 * Logs the failure before opening the modal box, so the line is written while the box still waits.
 */
#include "core/error_report.h"

#include <string>

#include "core/log.h"

namespace qmrk {

void report_error(Dialogs& dialogs, std::string_view line_lead, std::string_view box_lead,
                  const std::exception& error) {
  log_error(std::string(line_lead) + error.what());
  dialogs.error("Error", std::string(box_lead) + error.what());
}

}  // namespace qmrk
