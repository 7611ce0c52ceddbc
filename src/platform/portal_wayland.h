#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The desktop portal (org.freedesktop.portal.Desktop) on the session bus: its requests answer
// later through a Request object's Response signal, which these helpers wait for.
namespace qmrk::platform::portal {

inline constexpr const char* kDestination = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
// How long any call waits for the portal's reply (not for the user's answer to a request,
// which comes later, as a signal).
inline constexpr std::chrono::seconds kCallTimeout{30};

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Throws std::runtime_error "<what>: <the system's reason>" when result < 0.
void check(int result, const std::string& what);

// Appends one {sv} entry of an a{sv} that is open.
void append_option(sd_bus_message* message, const char* key, const std::string& value);
void append_option(sd_bus_message* message, const char* key, std::uint32_t value);
void append_option(sd_bus_message* message, const char* key, bool value);

// Reads an a{sv} at the message's position, entry by entry. read_value is called with each
// key while the message stands at that entry's variant; it reads the variant and returns true,
// or returns false to have it skipped.
void read_options(sd_bus_message* message,
                  const std::function<bool(const std::string& key, sd_bus_message*)>& read_value);

// A string variant's text, "" when the variant holds something else (which is then skipped).
std::string read_string_variant(sd_bus_message* message);

// A connection of its own to the session bus, for talking to the portal.
class PortalBus {
 public:
  // Throws std::runtime_error when there is no session bus. `destination`: the bus name the
  // portal answers under (a test's own stand-in has a name of its own).
  explicit PortalBus(std::string destination = kDestination);
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;
  ~PortalBus();

  sd_bus* bus() const { return bus_; }
  const std::string& destination() const { return destination_; }

  // The portal's version of one of its interfaces; 0 when it does not offer that interface
  // (or there is no portal at all).
  std::uint32_t interface_version(const char* interface);

  // Calls a method of the portal that answers through a Request and waits for the answer:
  // append_arguments adds the arguments before the options a{sv}, append_options adds options
  // besides the handle_token. Returns the Response positioned at its results a{sv}. Throws
  // std::runtime_error starting with `what` when the call fails, the user cancels, the
  // portal reports a failure or does not answer before the timeout. while_waiting, when set,
  // is called every few milliseconds while waiting.
  Message request(const char* interface, const char* method, const std::string& what,
                  const std::function<void(sd_bus_message*)>& append_arguments,
                  const std::function<void(sd_bus_message*)>& append_options,
                  std::chrono::milliseconds timeout, const std::function<void()>& while_waiting);

  // Calls a method of an object of the portal and waits for its reply, as every call to the
  // portal does, at most kCallTimeout. append_arguments, when set, adds the arguments. Throws
  // std::runtime_error "<what>: <the reason>" when the call fails or is not answered in time.
  Message call(const char* path, const char* interface, const char* method, const std::string& what,
               const std::function<void(sd_bus_message*)>& append_arguments);
  // The same for another service on the session bus.
  Message call_service(const char* destination, const char* path, const char* interface,
                       const char* method, const std::string& what,
                       const std::function<void(sd_bus_message*)>& append_arguments);

  // Closes a session of the portal (its object path) without waiting for the portal's reply;
  // a session already gone is no failure.
  void close_session(const std::string& session_handle);

  // Processes what the bus has to deliver; waits up to `slice` when nothing is there.
  void process(std::chrono::milliseconds slice);

 private:
  std::string next_token();

  std::string destination_;
  sd_bus* bus_ = nullptr;
  std::string sender_;  // this connection's unique name as a path element
  unsigned token_counter_ = 0;
};

}  // namespace qmrk::platform::portal
