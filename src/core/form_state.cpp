/*
 * Reads the slider as a whole number: 50.9 gives 50, 0.4 gives 1, NaN or infinity 50.
 */
#include "core/form_state.h"

#include <algorithm>
#include <cmath>

namespace qmrk {

int FormState::sensitivity() const {
  const double value = sensitivity_var.get();
  if (!std::isfinite(value)) return 50;
  return static_cast<int>(std::clamp(std::trunc(value), 1.0, 100.0));
}

}  // namespace qmrk
