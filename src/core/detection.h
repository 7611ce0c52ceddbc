#pragma once

namespace qmrk {

// How many grey levels a pixel may differ from the last saved picture, after blurring, and
// still count as unchanged, unless the user sets another tolerance.
inline constexpr int kDefaultPixelTolerance = 10;
// The largest tolerance: at 255 no pixel can ever change.
inline constexpr int kMaxPixelTolerance = 255;

// The share of changed pixels, in percent, that a sensitivity from 1 to 100 asks to exceed:
// sensitivity 100 gives 1 %, 50 gives 51 %, 1 gives 100 %.
constexpr double sensitivity_threshold_percent(int sensitivity) { return 101.0 - sensitivity; }

}  // namespace qmrk
