// The session's lock and screen saver on a Unix desktop, over D-Bus with sd-bus: the screen
// saver services on the session bus tell ActiveChanged, logind on the system bus tells the
// session's LockedHint (which GNOME, KDE and most lockers set). Both buses are used on the
// watch's own thread only, with calls that never wait: nothing here can hold up the caller.
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/session_lock.h"

namespace qmrk::platform {
namespace {

struct ScreenSaverService {
  const char* name;
  const char* path;
  const char* interface;
};

// KDE and most other desktops offer the freedesktop name; GNOME Shell its own.
constexpr std::array kScreenSavers{
    ScreenSaverService{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                       "org.freedesktop.ScreenSaver"},
    ScreenSaverService{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// A source that has not answered by then is left out of what the first state tells.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;

std::string error_text(sd_bus_message* reply) {
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  if (error == nullptr) return "no answer";
  return error->message != nullptr ? error->message : error->name;
}

// Reads a variant holding a boolean at the message's position.
bool read_bool_variant(sd_bus_message* message, bool& value) {
  if (sd_bus_message_enter_container(message, 'v', "b") < 0) return false;
  int flag = 0;
  const bool read = sd_bus_message_read(message, "b", &flag) >= 0;
  sd_bus_message_exit_container(message);
  if (read) value = flag != 0;
  return read;
}

class DbusSessionLock final : public SessionLockWatch {
 public:
  DbusSessionLock(std::function<void(SessionLockState)> on_change,
                  std::function<void(const std::string&)> on_source)
      : on_change_(std::move(on_change)), on_source_(std::move(on_source)) {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) {
      throw std::runtime_error(std::string("cannot follow the session's lock: ") +
                               std::strerror(errno));
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      ::close(stop_fd_);
      throw;
    }
  }
  DbusSessionLock(const DbusSessionLock&) = delete;
  DbusSessionLock& operator=(const DbusSessionLock&) = delete;
  ~DbusSessionLock() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof(one));
    thread_.join();
    ::close(stop_fd_);
  }

 private:
  // One screen saver service and the watch, as the user data of its callbacks.
  struct ScreenSaverSource {
    DbusSessionLock* watch;
    std::size_t index;
  };

  void tell_source(const std::string& line) const {
    if (on_source_) on_source_(line);
  }

  void run() {
    start_screen_savers();
    start_logind();
    report();
    std::vector<sd_bus*> buses;
    for (;;) {
      buses.clear();
      for (Bus* bus : {&session_bus_, &system_bus_}) {
        if (!*bus) continue;
        int processed = 0;
        while ((processed = sd_bus_process(bus->get(), nullptr)) > 0) {
        }
        if (processed < 0) {
          tell_source(std::string("Session lock: a bus went away (") + std::strerror(-processed) +
                      "): no longer followed");
          bus->reset();
          continue;
        }
        buses.push_back(bus->get());
      }
      std::vector<pollfd> fds{{stop_fd_, POLLIN, 0}};
      int timeout_ms = -1;
      for (sd_bus* bus : buses) {
        fds.push_back({sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0});
        std::uint64_t until = 0;
        if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
          timespec now{};
          ::clock_gettime(CLOCK_MONOTONIC, &now);
          const std::uint64_t now_us = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
                                       static_cast<std::uint64_t>(now.tv_nsec) / 1000;
          const auto wait = static_cast<int>(
              std::min<std::uint64_t>(until > now_us ? (until - now_us + 999) / 1000 : 0, 60'000));
          timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
        }
      }
      if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) return;
      if ((fds[0].revents & POLLIN) != 0) return;
    }
  }

  // Opens a bus with `open` into `kept`; none (and said why) when it cannot be reached.
  sd_bus* open_bus(int (*open)(sd_bus**), Bus& kept, const char* which, const char* left_out) {
    sd_bus* bus = nullptr;
    const int opened = open(&bus);
    if (opened < 0) {
      tell_source(std::string("Session lock: no ") + which + " bus (" + std::strerror(-opened) +
                  "): " + left_out + " not followed");
      return nullptr;
    }
    kept.reset(bus);
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    return bus;
  }

  void start_screen_savers() {
    sd_bus* bus = open_bus(&sd_bus_open_user, session_bus_, "session", "the screen saver is");
    if (bus == nullptr) return;
    for (std::size_t i = 0; i < kScreenSavers.size(); ++i) {
      const ScreenSaverService& service = kScreenSavers[i];
      sources_[i] = {this, i};
      // Only the service's own signal counts: the bus tells it by the name's owner.
      int result = sd_bus_match_signal_async(bus, nullptr, service.name, nullptr, service.interface,
                                             "ActiveChanged", &DbusSessionLock::on_active_changed,
                                             nullptr, &sources_[i]);
      if (result >= 0) {
        result = sd_bus_call_method_async(bus, nullptr, service.name, service.path,
                                          service.interface, "GetActive",
                                          &DbusSessionLock::on_get_active, &sources_[i], "");
      }
      if (result < 0) {
        tell_source(std::string("Session lock: cannot ask ") + service.name + ": " +
                    std::strerror(-result));
      } else {
        ++unanswered_;
      }
    }
  }

  static int on_active_changed(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const auto* source = static_cast<ScreenSaverSource*>(userdata);
    int active = 0;
    if (sd_bus_message_read(message, "b", &active) < 0) return 0;
    source->watch->screen_saver_active_[source->index] = active != 0;
    source->watch->report();
    return 0;
  }

  static int on_get_active(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const auto* source = static_cast<ScreenSaverSource*>(userdata);
    DbusSessionLock& watch = *source->watch;
    const char* name = kScreenSavers[source->index].name;
    --watch.unanswered_;
    int active = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) ||
        sd_bus_message_read(reply, "b", &active) < 0) {
      watch.tell_source(std::string("Session lock: the screen saver ") + name +
                        " does not answer: " + error_text(reply));
      watch.report();
      return 0;
    }
    watch.tell_source(std::string("Session lock: following the screen saver ") + name +
                      (active != 0 ? " (active)" : ""));
    watch.screen_saver_active_[source->index] = active != 0;
    watch.report();
    return 0;
  }

  void start_logind() {
    sd_bus* bus = open_bus(&sd_bus_open_system, system_bus_, "system", "logind's lock is");
    if (bus == nullptr) return;
    // The session the desktop runs in; a program started outside it (a service) is in none,
    // and is told so.
    const char* session_id = std::getenv("XDG_SESSION_ID");
    int result = 0;
    if (session_id != nullptr && *session_id != '\0') {
      result = sd_bus_call_method_async(bus, nullptr, kLogind, "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "GetSession",
                                        &DbusSessionLock::on_session_found, this, "s", session_id);
    } else {
      result = sd_bus_call_method_async(bus, nullptr, kLogind, "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "GetSessionByPID",
                                        &DbusSessionLock::on_session_found, this, "u",
                                        static_cast<std::uint32_t>(::getpid()));
    }
    if (result < 0) {
      tell_source(std::string("Session lock: cannot ask logind: ") + std::strerror(-result));
    } else {
      ++unanswered_;  // until the session's LockedHint is known, or cannot be
    }
  }

  static int on_session_found(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& watch = *static_cast<DbusSessionLock*>(userdata);
    const char* path = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr) ||
        sd_bus_message_read(reply, "o", &path) < 0 || path == nullptr) {
      watch.tell_source("Session lock: logind's lock is not followed: " + error_text(reply));
      watch.logind_settled();
      return 0;
    }
    watch.session_path_ = path;
    sd_bus* bus = sd_bus_message_get_bus(reply);
    int result =
        sd_bus_match_signal_async(bus, nullptr, kLogind, path, kProperties, "PropertiesChanged",
                                  &DbusSessionLock::on_properties_changed, nullptr, &watch);
    if (result >= 0) result = watch.ask_locked_hint(bus);
    if (result < 0) {
      watch.tell_source(std::string("Session lock: cannot follow logind's session: ") +
                        std::strerror(-result));
      watch.logind_settled();
    }
    return 0;
  }

  int ask_locked_hint(sd_bus* bus) {
    return sd_bus_call_method_async(bus, nullptr, kLogind, session_path_.c_str(), kProperties,
                                    "Get", &DbusSessionLock::on_locked_hint, this, "ss",
                                    kLogindSession, "LockedHint");
  }

  static int on_locked_hint(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& watch = *static_cast<DbusSessionLock*>(userdata);
    bool locked = false;
    if (sd_bus_message_is_method_error(reply, nullptr) || !read_bool_variant(reply, locked)) {
      watch.tell_source("Session lock: logind's session " + watch.session_path_ +
                        " has no LockedHint: " + error_text(reply));
      watch.logind_settled();
      return 0;
    }
    if (!watch.logind_answered_) {
      watch.logind_answered_ = true;
      --watch.unanswered_;
      watch.tell_source("Session lock: following logind's session " + watch.session_path_ +
                        (locked ? " (locked)" : ""));
    }
    watch.locked_hint_ = locked;
    watch.report();
    return 0;
  }

  static int on_properties_changed(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& watch = *static_cast<DbusSessionLock*>(userdata);
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || interface == nullptr ||
        std::strcmp(interface, kLogindSession) != 0) {
      return 0;
    }
    bool changed = false;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(message, "s", &key) < 0 || key == nullptr) return 0;
      bool locked = false;
      if (std::strcmp(key, "LockedHint") == 0 && read_bool_variant(message, locked)) {
        watch.locked_hint_ = locked;
        changed = true;
      } else if (sd_bus_message_skip(message, "v") < 0) {
        return 0;
      }
      sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    // A property that changed without its value: asked for again.
    if (sd_bus_message_enter_container(message, 'a', "s") > 0) {
      const char* name = nullptr;
      while (sd_bus_message_read(message, "s", &name) > 0) {
        if (name != nullptr && std::strcmp(name, "LockedHint") == 0) {
          watch.ask_locked_hint(sd_bus_message_get_bus(message));
        }
      }
      sd_bus_message_exit_container(message);
    }
    if (changed) watch.report();
    return 0;
  }

  // logind's first answer came, or will not.
  void logind_settled() {
    if (logind_answered_) return;
    logind_answered_ = true;
    --unanswered_;
    report();
  }

  void report() {
    SessionLockState state;
    state.answered = unanswered_ == 0;
    state.locked = locked_hint_;
    state.screen_saver = std::any_of(screen_saver_active_.begin(), screen_saver_active_.end(),
                                     [](bool active) { return active; });
    if (state == told_) return;
    told_ = state;
    on_change_(state);
  }

  std::function<void(SessionLockState)> on_change_;
  std::function<void(const std::string&)> on_source_;
  int stop_fd_ = -1;
  // Touched on the watch's thread only.
  Bus session_bus_;
  Bus system_bus_;
  std::array<ScreenSaverSource, kScreenSavers.size()> sources_{};
  std::array<bool, kScreenSavers.size()> screen_saver_active_{};
  std::string session_path_;
  bool logind_answered_ = false;
  // First answers still to come.
  int unanswered_ = 0;
  bool locked_hint_ = false;
  SessionLockState told_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<SessionLockWatch> watch_session_lock(
    std::function<void(SessionLockState)> on_change,
    std::function<void(const std::string&)> on_source) {
  return std::make_unique<DbusSessionLock>(std::move(on_change), std::move(on_source));
}

}  // namespace qmrk::platform
