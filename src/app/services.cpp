/*
 * Fills the null clock, timers and dialogs of a Services with real ones owned here; the raw
 * pointers put in dangle once this object is gone.
 */
#include "app/services.h"

#include "core/qt_timers.h"
#include "ui/qt_dialogs.h"

namespace qmrk {

ServiceDefaults::ServiceDefaults(Services& services) {
  if (services.clock == nullptr) {
    clock_ = std::make_unique<SystemClock>();
    services.clock = clock_.get();
  }
  if (services.timers == nullptr) {
    timers_ = std::make_unique<QtTimers>();
    services.timers = timers_.get();
  }
  if (services.dialogs == nullptr) {
    dialogs_ = std::make_unique<ui::QtDialogs>();
    services.dialogs = dialogs_.get();
  }
}

ServiceDefaults::~ServiceDefaults() = default;

}  // namespace qmrk
