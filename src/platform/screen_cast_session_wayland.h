#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/portal_wayland.h"
#include "platform/screen_cast_mapping.h"

// The portal's side of a screen cast: the session the user granted (its D-Bus steps, the
// desktop's permission token, the end of the session), apart from the pictures, which come
// through PipeWire.
namespace qmrk::platform {

class ScreenCastSession {
 public:
  // CreateSession (and from then on a watch for the session's end), SelectSources (monitors, one or
  // several, kept until revoked, restored from `restore_token` when not empty) and Start.
  // while_waiting runs every few milliseconds while the desktop (or the user) has not answered.
  // Throws std::runtime_error with the reason when the desktop has no screen cast, refuses or does
  // not answer.
  ScreenCastSession(portal::PortalBus& bus, const std::string& restore_token, bool multiple,
                    const std::function<void()>& while_waiting);
  ScreenCastSession(const ScreenCastSession&) = delete;
  ScreenCastSession& operator=(const ScreenCastSession&) = delete;
  // Closes the session, which ends the cast on the desktop's side.
  ~ScreenCastSession();

  const std::vector<CastStreamInfo>& streams() const { return streams_; }
  // The token of this grant for a later run; empty when the desktop gives none.
  const std::string& restore_token() const { return restore_token_; }
  // What the desktop's stored permission tells of the shared output: its name, where the
  // backend keeps it there (wlroots), and whether the portal's positions are real.
  SharedOutputHint shared_output_hint() const;

  // A connection to PipeWire that carries this session's streams; the caller owns it.
  int open_pipewire_remote();

  // The desktop closes the session when the user stops the sharing or it revokes it: from
  // then on closed() is true. The session watches for that from its creation; the signal is
  // seen by whichever thread processes the bus.
  bool closed() const { return closed_; }

 private:
  static int on_closed_signal(sd_bus_message* message, void* userdata, sd_bus_error* error);

  portal::PortalBus& bus_;
  std::string handle_;
  std::string restore_token_;
  std::vector<CastStreamInfo> streams_;
  portal::Slot closed_slot_;
  std::atomic<bool> closed_{false};
};

}  // namespace qmrk::platform
