// System-wide hotkeys on a Wayland desktop: only the desktop sees every key press, and it
// lends a shortcut through its portal's GlobalShortcuts interface where it has one (KDE
// Plasma). Elsewhere (GNOME 43, sway) registering fails with the reason and the way out: a
// shortcut of the desktop's own that runs `qmrk --single-shot`.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/global_hotkey.h"
#include "platform/global_hotkey_unix.h"
#include "platform/hotkey_combination.h"
#include "platform/portal_wayland.h"

namespace qmrk::platform {
namespace {

constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
// Sent when binding and compared when a signal arrives, so both uses must share this text.
constexpr const char* kShortcutId = "single-shot";
// Long because the desktop may ask the user before it answers.
constexpr auto kPortalTimeout = std::chrono::minutes(2);

const char* const kNoPortalReason =
    "this Wayland desktop does not let programs register system-wide hotkeys (its portal has no "
    "GlobalShortcuts); bind the command \"qmrk --single-shot\" to a shortcut in the desktop's "
    "keyboard settings instead";

// "ctrl+alt+shift+c" as the portal's preferred trigger: "CTRL+ALT+SHIFT+c".
std::string preferred_trigger(const std::string& combination) {
  // Each pass takes the text up to the next "+". A "+" at the very end is the key, not a
  // separator: "ctrl+alt++" gives "CTRL+", "ALT+", then an empty last part to which "+" is added,
  // so the result is "CTRL+ALT++".
  std::string trigger;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = combination.find('+', start);
    std::string part = combination.substr(start, plus == std::string::npos ? plus : plus - start);
    const bool last = plus == std::string::npos || plus + 1 == combination.size();
    if (!last && (part == "ctrl" || part == "alt" || part == "shift")) {
      for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    trigger += part;
    if (last) {
      if (plus != std::string::npos) trigger += "+";  // the key "+" itself
      break;
    }
    trigger += "+";
    start = plus + 1;
  }
  return trigger;
}

class PortalShortcuts final : public GlobalHotkeys {
 public:
  PortalShortcuts() {
    // Leaves offered_ false and starts no thread; add() then throws the reason.
    if (bus_.interface_version(kGlobalShortcuts) == 0) return;
    offered_ = true;
    // Wakes listen() out of its poll. The counter is not read back, so a single write keeps it
    // readable until the thread sees it.
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) throw std::runtime_error("cannot start the hotkey service");
    sd_bus_slot* raw_slot = nullptr;
    portal::check(
        sd_bus_match_signal(bus_.bus(), &raw_slot, portal::kDestination, portal::kObjectPath,
                            kGlobalShortcuts, "Activated", &PortalShortcuts::on_activated, this),
        "cannot watch the desktop's shortcuts");
    activated_slot_.reset(raw_slot);
    // Started last, because the thread uses the descriptor and the signal match set up above.
    listener_ = std::thread([this] { listen(); });
  }
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;
  ~PortalShortcuts() override {
    // The listener has to end before the session, the slot and the descriptor it works with are
    // released. It is not joinable when the portal offered nothing.
    if (listener_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof(one));
      listener_.join();
    }
    const std::lock_guard<std::mutex> lock(bus_mutex_);
    close_session();
    activated_slot_.reset();
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  void add(const std::string& combination, std::function<void()> on_press) override {
    if (!offered_) throw HotkeysUnavailable(kNoPortalReason);
    // The desktop binds what it is offered: a key alone is refused here as everywhere.
    parse_hotkey_to_register(combination);
    const std::lock_guard<std::mutex> lock(bus_mutex_);
    // One shortcut at a time, in a session of its own: a desktop binds a session's shortcuts
    // only once.
    close_session();
    const portal::Message created = bus_.request(
        kGlobalShortcuts, "CreateSession", "the desktop refused the hotkey", nullptr,
        [](sd_bus_message* options) {
          portal::append_option(options, "session_handle_token", std::string("qmrk_shortcuts"));
        },
        kPortalTimeout, nullptr);
    std::string session;
    portal::read_options(created.get(), [&](const std::string& key, sd_bus_message* value) {
      if (key != "session_handle") return false;
      session = portal::read_string_variant(value);
      return true;
    });
    if (session.empty()) throw std::runtime_error("the desktop refused the hotkey: no session");
    session_ = session;
    bus_.request(
        kGlobalShortcuts, "BindShortcuts", "the desktop refused the hotkey",
        [&](sd_bus_message* call) {
          const std::string what = "cannot build a request";
          portal::check(sd_bus_message_append(call, "o", session.c_str()), what);
          portal::check(sd_bus_message_open_container(call, 'a', "(sa{sv})"), what);
          portal::check(sd_bus_message_open_container(call, 'r', "sa{sv}"), what);
          portal::check(sd_bus_message_append(call, "s", kShortcutId), what);
          portal::check(sd_bus_message_open_container(call, 'a', "{sv}"), what);
          portal::append_option(call, "description", std::string("QMRK single shot"));
          portal::append_option(call, "preferred_trigger", preferred_trigger(combination));
          portal::check(sd_bus_message_close_container(call), what);
          portal::check(sd_bus_message_close_container(call), what);
          portal::check(sd_bus_message_close_container(call), what);
          portal::check(sd_bus_message_append(call, "s", ""), what);
        },
        nullptr, kPortalTimeout, nullptr);
    const std::lock_guard<std::mutex> registered(registered_mutex_);
    combination_ = combination;
    on_press_ = std::move(on_press);
  }

  void remove(const std::string& combination) override {
    {
      // This lock ends before bus_mutex_ is taken. on_activated() takes registered_mutex_ while
      // listen() holds bus_mutex_, so holding both here in the opposite order could deadlock. The
      // text must equal the one given to add().
      const std::lock_guard<std::mutex> registered(registered_mutex_);
      if (!combination_ || *combination_ != combination) {
        throw std::runtime_error("no hotkey is registered as " + combination);
      }
      combination_.reset();
      on_press_ = nullptr;
    }
    const std::lock_guard<std::mutex> lock(bus_mutex_);
    close_session();
  }

 private:
  void close_session() {
    bus_.close_session(session_);
    session_.clear();
  }

  // The service's own thread: delivers the desktop's Activated signals.
  void listen() {
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(bus_mutex_);
        // Repeats until nothing is left to process or an error is returned. on_activated() runs
        // inside this call, with bus_mutex_ held.
        while (sd_bus_process(bus_.bus(), nullptr) > 0) {
        }
      }
      // Waits without bus_mutex_, so that add() and remove() can use the bus meanwhile.
      pollfd fds[2] = {{sd_bus_get_fd(bus_.bus()), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      // The timeout matters: a call made on another thread may already have read a signal from the
      // socket into sd-bus's queue, where poll cannot see it. The next round, at most about 250 ms
      // later, processes it.
      if (::poll(fds, 2, 250) < 0 && errno != EINTR) return;
      if ((fds[1].revents & POLLIN) != 0) return;
    }
  }

  static int on_activated(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<PortalShortcuts*>(userdata);
    const char* session = nullptr;
    const char* id = nullptr;
    if (sd_bus_message_read(message, "os", &session, &id) < 0 || id == nullptr) return 0;
    // Skips signals of a session since replaced or of another id. session_ can be read without a
    // further lock because the bus is processed under bus_mutex_.
    if (session == nullptr || self->session_ != session || std::string(id) != kShortcutId) {
      return 0;
    }
    // Copied so that registered_mutex_ is free while the caller's function runs. After remove()
    // the copy is empty and nothing is called.
    std::function<void()> on_press;
    {
      const std::lock_guard<std::mutex> registered(self->registered_mutex_);
      on_press = self->on_press_;
    }
    if (on_press) on_press();
    return 0;
  }

  portal::PortalBus bus_;
  bool offered_ = false;
  std::mutex bus_mutex_;  // the bus is used from the caller's thread and the listener's
  std::string session_;   // under bus_mutex_
  portal::Slot activated_slot_;
  std::mutex registered_mutex_;
  // Empty until an add() succeeds, and again after remove().
  std::optional<std::string> combination_;
  std::function<void()> on_press_;
  // Stays -1 when the portal lacks the interface, and is then not closed.
  int stop_fd_ = -1;
  std::thread listener_;
};

// Without a session bus there is no portal either: every registration fails with the reason.
class NoShortcuts final : public GlobalHotkeys {
 public:
  void add(const std::string& /*combination*/, std::function<void()> /*on_press*/) override {
    throw std::runtime_error(kNoPortalReason);
  }
  void remove(const std::string& combination) override {
    throw std::runtime_error("no hotkey is registered as " + combination);
  }
};

}  // namespace

// A runtime_error from the constructor becomes a NoShortcuts object, so creation succeeds and the
// caller learns the reason from add(). A desktop with a bus but without the interface still gets
// PortalShortcuts, whose add() throws the same text.
std::unique_ptr<GlobalHotkeys> make_wayland_global_hotkeys() {
  try {
    return std::make_unique<PortalShortcuts>();
  } catch (const std::runtime_error&) {
    return std::make_unique<NoShortcuts>();
  }
}

}  // namespace qmrk::platform
