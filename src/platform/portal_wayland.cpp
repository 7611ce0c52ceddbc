#include "platform/portal_wayland.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace qmrk::platform::portal {

void check(int result, const std::string& what) {
  // sd-bus returns failures as negative errno values, so -result is what strerror understands: -2
  // becomes the text for ENOENT.
  if (result < 0) throw std::runtime_error(what + ": " + std::strerror(-result));
}

void append_option(sd_bus_message* message, const char* key, const std::string& value) {
  check(sd_bus_message_append(message, "{sv}", key, "s", value.c_str()), "cannot build a request");
}
void append_option(sd_bus_message* message, const char* key, std::uint32_t value) {
  check(sd_bus_message_append(message, "{sv}", key, "u", value), "cannot build a request");
}
void append_option(sd_bus_message* message, const char* key, bool value) {
  // The "b" type is read from the variable arguments as an int, hence 1 or 0 instead of the bool.
  check(sd_bus_message_append(message, "{sv}", key, "b", value ? 1 : 0), "cannot build a request");
}

void read_options(sd_bus_message* message,
                  const std::function<bool(const std::string& key, sd_bus_message*)>& read_value) {
  const std::string what = "cannot read the portal's answer";
  check(sd_bus_message_enter_container(message, 'a', "{sv}"), what);
  for (;;) {
    // Entering gives 1 for a further entry and 0 at the end of the array, so an empty map leaves
    // the loop at once.
    const int entered = sd_bus_message_enter_container(message, 'e', "sv");
    check(entered, what);
    if (entered == 0) break;
    const char* key = nullptr;
    check(sd_bus_message_read(message, "s", &key), what);
    // The variant must be consumed one way or the other: leaving the entry fails while part of it
    // is unread. A read_value that returns true must therefore have read the whole variant.
    if (!read_value(key, message)) check(sd_bus_message_skip(message, "v"), what);
    check(sd_bus_message_exit_container(message), what);
  }
  check(sd_bus_message_exit_container(message), what);
}

std::string read_string_variant(sd_bus_message* message) {
  const char* contents = nullptr;
  check(sd_bus_message_peek_type(message, nullptr, &contents), "cannot read the portal's answer");
  // Both strings and object paths are accepted, as both are read into a char pointer. Other types
  // are skipped so that the message still moves on to the end of the entry.
  if (contents == nullptr || (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0)) {
    check(sd_bus_message_skip(message, "v"), "cannot read the portal's answer");
    return {};
  }
  const char* text = nullptr;
  // The text belongs to the message, so it is copied into the returned string and outlives it.
  check(sd_bus_message_read(message, "v", contents, &text), "cannot read the portal's answer");
  return text != nullptr ? text : "";
}

PortalBus::PortalBus(std::string destination) : destination_(std::move(destination)) {
  const int opened = sd_bus_open_user(&bus_);
  if (opened < 0) {
    bus_ = nullptr;
    throw std::runtime_error(std::string("cannot reach the session bus: ") +
                             std::strerror(-opened));
  }
  const char* unique = nullptr;
  const int named = sd_bus_get_unique_name(bus_, &unique);
  if (named < 0 || unique == nullptr) {
    sd_bus_flush_close_unref(bus_);
    throw std::runtime_error("cannot reach the session bus: no name on it");
  }
  // ":1.42" becomes "1_42", the form the portal uses in its request paths.
  for (const char* c = unique; *c != '\0'; ++c) {
    if (*c == ':') continue;
    sender_ += (*c == '.') ? '_' : *c;
  }
}

PortalBus::~PortalBus() { sd_bus_flush_close_unref(bus_); }

Message PortalBus::call(const char* path, const char* interface, const char* method,
                        const std::string& what,
                        const std::function<void(sd_bus_message*)>& append_arguments) {
  return call_service(destination_.c_str(), path, interface, method, what, append_arguments);
}

Message PortalBus::call_service(const char* destination, const char* path, const char* interface,
                                const char* method, const std::string& what,
                                const std::function<void(sd_bus_message*)>& append_arguments) {
  sd_bus_message* raw_call = nullptr;
  check(sd_bus_message_new_method_call(bus_, &raw_call, destination, path, interface, method),
        what);
  const Message message(raw_call);
  if (append_arguments) append_arguments(message.get());
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* raw_reply = nullptr;
  const auto timeout_us = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(kCallTimeout).count());
  const int called = sd_bus_call(bus_, message.get(), timeout_us, &error, &raw_reply);
  Message reply(raw_reply);
  if (called < 0) {
    const std::string reason = error.message != nullptr ? error.message : std::strerror(-called);
    sd_bus_error_free(&error);
    throw std::runtime_error(what + ": " + reason);
  }
  sd_bus_error_free(&error);
  return reply;
}

void PortalBus::close_session(const std::string& session_handle) {
  if (session_handle.empty()) return;
  // Sent without waiting for the reply: the portal may answer only once its backend is free,
  // and a backend still asking the user (the Start of this very session) is not. A session
  // already gone, or a portal that is, leaves nothing to close either.
  sd_bus_message* raw_call = nullptr;
  if (sd_bus_message_new_method_call(bus_, &raw_call, destination_.c_str(), session_handle.c_str(),
                                     "org.freedesktop.portal.Session", "Close") < 0) {
    return;
  }
  const Message message(raw_call);
  if (sd_bus_message_set_expect_reply(message.get(), 0) < 0) return;
  if (sd_bus_send(bus_, message.get(), nullptr) < 0) return;
  sd_bus_flush(bus_);
}

std::uint32_t PortalBus::interface_version(const char* interface) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::uint32_t version = 0;
  const int result = sd_bus_get_property_trivial(bus_, destination_.c_str(), kObjectPath, interface,
                                                 "version", &error, 'u', &version);
  sd_bus_error_free(&error);
  return result < 0 ? 0 : version;
}

std::string PortalBus::next_token() {
  // The counter rises before use and keeps tokens distinct on this connection: with pid 4242 the
  // first two are "qmrk4242_1" and "qmrk4242_2".
  return "qmrk" + std::to_string(::getpid()) + "_" + std::to_string(++token_counter_);
}

void PortalBus::process(std::chrono::milliseconds slice) {
  // sd_bus_process handles a little at a time and returns 0 when nothing is left. Draining it
  // first keeps the wait below from delaying messages already queued.
  for (;;) {
    const int processed = sd_bus_process(bus_, nullptr);
    check(processed, "the connection to the session bus failed");
    if (processed == 0) break;
  }
  // sd_bus_wait counts in microseconds, so a slice of 15 ms is passed as 15000.
  check(sd_bus_wait(bus_, static_cast<std::uint64_t>(slice.count()) * 1000),
        "the connection to the session bus failed");
}

namespace {

// Shared between request() and on_response through the userdata pointer. It lives on request()'s
// stack and must outlast the match that points to it.
struct PendingResponse {
  Message message;
  bool arrived = false;
};

int on_response(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
  auto* pending = static_cast<PendingResponse*>(userdata);
  // The message is only lent to the callback, so a reference of our own keeps it alive after the
  // return.
  pending->message.reset(sd_bus_message_ref(message));
  pending->arrived = true;
  return 0;
}

}  // namespace

Message PortalBus::request(const char* interface, const char* method, const std::string& what,
                           const std::function<void(sd_bus_message*)>& append_arguments,
                           const std::function<void(sd_bus_message*)>& append_options,
                           std::chrono::milliseconds timeout,
                           const std::function<void()>& while_waiting) {
  const std::string token = next_token();
  const std::string request_path = std::string(kObjectPath) + "/request/" + sender_ + "/" + token;
  PendingResponse pending;
  // Listening before the call: the answer may come before the call's own reply is read.
  sd_bus_slot* raw_slot = nullptr;
  check(sd_bus_match_signal(bus_, &raw_slot, destination_.c_str(), request_path.c_str(),
                            "org.freedesktop.portal.Request", "Response", on_response, &pending),
        what);
  Slot slot(raw_slot);

  const Message reply = call(kObjectPath, interface, method, what, [&](sd_bus_message* message) {
    if (append_arguments) append_arguments(message);
    check(sd_bus_message_open_container(message, 'a', "{sv}"), what);
    append_option(message, "handle_token", token);
    if (append_options) append_options(message);
    check(sd_bus_message_close_container(message), what);
  });
  const char* handle = nullptr;
  check(sd_bus_message_read(reply.get(), "o", &handle), what);
  if (handle != nullptr && request_path != handle) {
    // An older portal chooses the path itself.
    raw_slot = nullptr;
    check(sd_bus_match_signal(bus_, &raw_slot, destination_.c_str(), handle,
                              "org.freedesktop.portal.Request", "Response", on_response, &pending),
          what);
    slot.reset(raw_slot);
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pending.arrived) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error(what + ": the desktop did not answer");
    }
    process(std::chrono::milliseconds(15));
    if (!pending.arrived && while_waiting) while_waiting();
  }
  std::uint32_t response = 2;
  check(sd_bus_message_read(pending.message.get(), "u", &response), what);
  if (response == 1) throw std::runtime_error(what + ": the request was refused or cancelled");
  if (response != 0) throw std::runtime_error(what + ": the desktop reported a failure");
  return std::move(pending.message);
}

}  // namespace qmrk::platform::portal
