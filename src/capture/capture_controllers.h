#pragma once

#include <functional>
#include <utility>

#include "capture/capture_view.h"
#include "capture/countdown.h"
#include "capture/intermittent.h"
#include "capture/pass_runner.h"
#include "capture/watch.h"

namespace qmrk {

// The watch, its countdown and the intermittent run, wired to each other: the end of the
// countdown stops the watch, and the watch's start and stop arm and end the countdown.
// end_program ends the event loop only, without the saving that closing the window does.
struct CaptureControllers {
  CaptureControllers(PassRunner& passes, CaptureView& view, const CaptureContext& context,
                     std::function<void()> end_program)
      : countdown(
            view, context, [this] { watch.stop_capture(RunEnd::auto_stop); },
            std::move(end_program)),
        watch(passes, view, context, countdown),
        intermittent(passes, view, context) {}
  CaptureControllers(const CaptureControllers&) = delete;
  CaptureControllers& operator=(const CaptureControllers&) = delete;

  // Stops the watch, the countdown and the intermittent run, cancelling their pending ticks.
  void end_all() {
    if (watch.capture_active()) watch.stop_capture(RunEnd::closing);
    countdown.halt();
    if (intermittent.intermittent_active()) {
      intermittent.stop_intermittent_capture(RunEnd::closing);
    }
  }

  Countdown countdown;
  Watch watch;
  Intermittent intermittent;
};

}  // namespace qmrk
