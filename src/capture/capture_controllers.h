#pragma once

#include "capture/capture_host.h"
#include "capture/countdown.h"
#include "capture/intermittent.h"
#include "capture/watch.h"

namespace qmrk {

// The watch, its countdown and the intermittent run, wired to each other: the end of the
// countdown stops the watch, and the watch's start and stop arm and end the countdown.
struct CaptureControllers {
  CaptureControllers(CaptureHost& host, const CaptureContext& context)
      : countdown(host, context, [this] { watch.stop_capture(); }),
        watch(host, context, countdown),
        intermittent(host, context) {}
  CaptureControllers(const CaptureControllers&) = delete;
  CaptureControllers& operator=(const CaptureControllers&) = delete;

  Countdown countdown;
  Watch watch;
  Intermittent intermittent;
};

}  // namespace qmrk
