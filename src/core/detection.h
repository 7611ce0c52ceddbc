#pragma once

namespace qmrk {

// How many grey levels a pixel may differ from the last saved picture, after blurring, and
// still count as unchanged, unless the user sets another tolerance.
inline constexpr int kDefaultPixelTolerance = 10;
// The largest tolerance: at 255 no pixel can ever change.
inline constexpr int kMaxPixelTolerance = 255;
// The longest wait for the monitor area to hold still after a change, in seconds.
inline constexpr double kMostSettleSeconds = 600;
// How many times the settle time an area that never holds still waits before it is saved.
inline constexpr double kSettleCapFactor = 5;

// The share of changed pixels, in percent, that a sensitivity from 1 to 100 asks to exceed:
// sensitivity 100 gives 1 %, 50 gives 51 %, 1 gives 100 %.
constexpr double sensitivity_threshold_percent(int sensitivity) { return 101.0 - sensitivity; }

}  // namespace qmrk
