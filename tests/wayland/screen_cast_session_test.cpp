// The portal's side of a screen cast against a stand-in portal on a private session bus (that
// of wayland-session): the desktop's real backend here (wlroots) never closes a session by
// itself, so the stand-in does what GNOME and KDE do when the user stops the sharing from
// the desktop: it sends the session's Closed signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/portal_wayland.h"
#include "platform/screen_cast_session_wayland.h"
#include "support/event_wait.h"

namespace qmrk::platform {
namespace {

constexpr const char* kStandInName = "org.quellmark.StandInPortal";

// Answers CreateSession, SelectSources and Start as a portal does, through Request objects
// whose Response follows the call's reply, on a connection and a thread of its own.
class StandInPortal {
 public:
  StandInPortal() {
    static const sd_bus_vtable kScreenCastVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("CreateSession", "a{sv}", "o", &StandInPortal::on_create_session, 0),
        SD_BUS_METHOD("SelectSources", "oa{sv}", "o", &StandInPortal::on_select_sources, 0),
        SD_BUS_METHOD("Start", "osa{sv}", "o", &StandInPortal::on_start, 0),
        SD_BUS_PROPERTY("version", "u", &StandInPortal::get_version, 0,
                        SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END};
    static const sd_bus_vtable kSessionVtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Close", "", "", &StandInPortal::on_session_close, 0),
        SD_BUS_VTABLE_END};
    EXPECT_GE(sd_bus_open_user(&bus_), 0);
    EXPECT_GE(
        sd_bus_add_object_vtable(bus_, nullptr, portal::kObjectPath,
                                 "org.freedesktop.portal.ScreenCast", kScreenCastVtable, this),
        0);
    EXPECT_GE(
        sd_bus_add_fallback_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop/session",
                                   "org.freedesktop.portal.Session", kSessionVtable, nullptr, this),
        0);
    EXPECT_GE(sd_bus_request_name(bus_, kStandInName, 0), 0);
    thread_ = std::thread([this] { serve(); });
  }
  StandInPortal(const StandInPortal&) = delete;
  StandInPortal& operator=(const StandInPortal&) = delete;
  ~StandInPortal() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake();
    thread_.join();
    ::close(wake_fd_);
    sd_bus_flush_close_unref(bus_);
  }

  // What the desktop does when the user stops the sharing. Called while the thread serves.
  // Returns once the signal is sent.
  void close_session_from_the_desktop() {
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
    wake();
    closed_sent_.wait(lock, [this] { return !closing_; });
  }
  int closes_asked() const { return closes_asked_; }

 private:
  // Serves the bus until stopped, sleeping until the bus or the test (wake_fd_) has something.
  void serve() {
    for (;;) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        if (closing_) {
          sd_bus_emit_signal(bus_, session_.c_str(), "org.freedesktop.portal.Session", "Closed",
                             "a{sv}", 0);
          sd_bus_flush(bus_);
          closing_ = false;
          closed_sent_.notify_all();
        }
      }
      std::uint64_t deadline = 0;
      int timeout_ms = -1;
      if (sd_bus_get_timeout(bus_, &deadline) > 0 && deadline != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t now_us =
            std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
        timeout_ms = deadline > now_us ? int((deadline - now_us + 999) / 1000) : 0;
      }
      pollfd watched[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                           {wake_fd_, POLLIN, 0}};
      ::poll(watched, 2, timeout_ms);
      if ((watched[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_bytes = ::read(wake_fd_, &count, sizeof count);
      }
    }
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  }

  static std::string sender_path(sd_bus_message* message) {
    std::string path;
    for (const char* c = sd_bus_message_get_sender(message); *c != '\0'; ++c) {
      if (*c != ':') path += (*c == '.') ? '_' : *c;
    }
    return path;
  }

  // Reads the options a{sv} at the message's position for handle_token (and the session's).
  static void read_tokens(sd_bus_message* message, std::string& handle_token,
                          std::string& session_token) {
    portal::read_options(message, [&](const std::string& key, sd_bus_message* value) {
      if (key == "handle_token") {
        handle_token = portal::read_string_variant(value);
        return true;
      }
      if (key == "session_handle_token") {
        session_token = portal::read_string_variant(value);
        return true;
      }
      return false;
    });
  }

  // Replies with the request's path, then sends its Response with `results` appended.
  int answer(sd_bus_message* call, const std::string& handle_token,
             const std::function<void(sd_bus_message*)>& results) {
    const std::string request =
        std::string(portal::kObjectPath) + "/request/" + sender_path(call) + "/" + handle_token;
    sd_bus_reply_method_return(call, "o", request.c_str());
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(bus_, &signal, request.c_str(), "org.freedesktop.portal.Request",
                              "Response");
    sd_bus_message_append(signal, "u", 0u);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    if (results) results(signal);
    sd_bus_message_close_container(signal);
    sd_bus_send(bus_, signal, nullptr);
    sd_bus_message_unref(signal);
    return 1;
  }

  static int on_create_session(sd_bus_message* call, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<StandInPortal*>(userdata);
    std::string handle_token;
    std::string session_token;
    read_tokens(call, handle_token, session_token);
    self->session_ =
        "/org/freedesktop/portal/desktop/session/" + sender_path(call) + "/" + session_token;
    return self->answer(call, handle_token, [self](sd_bus_message* results) {
      portal::append_option(results, "session_handle", self->session_);
    });
  }

  static int on_select_sources(sd_bus_message* call, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<StandInPortal*>(userdata);
    const char* session = nullptr;
    sd_bus_message_read(call, "o", &session);
    std::string handle_token;
    std::string unused;
    read_tokens(call, handle_token, unused);
    return self->answer(call, handle_token, nullptr);
  }

  static int on_start(sd_bus_message* call, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<StandInPortal*>(userdata);
    const char* session = nullptr;
    const char* parent = nullptr;
    sd_bus_message_read(call, "os", &session, &parent);
    std::string handle_token;
    std::string unused;
    read_tokens(call, handle_token, unused);
    return self->answer(call, handle_token, [](sd_bus_message* results) {
      sd_bus_message_open_container(results, 'e', "sv");
      sd_bus_message_append(results, "s", "streams");
      sd_bus_message_open_container(results, 'v', "a(ua{sv})");
      sd_bus_message_append(results, "a(ua{sv})", 1, 57u, 2, "position", "(ii)", 1920, 0, "size",
                            "(ii)", 1280, 1024);
      sd_bus_message_close_container(results);
      sd_bus_message_close_container(results);
      portal::append_option(results, "restore_token", std::string("stand-in-token"));
    });
  }

  static int on_session_close(sd_bus_message* call, void* userdata, sd_bus_error* /*error*/) {
    ++static_cast<StandInPortal*>(userdata)->closes_asked_;
    return sd_bus_reply_method_return(call, "");
  }

  static inline const std::uint32_t kVersion = 4;

  static int get_version(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
                         const char* /*property*/, sd_bus_message* reply, void* /*userdata*/,
                         sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "u", kVersion);
  }

  sd_bus* bus_ = nullptr;
  std::thread thread_;
  const int wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::mutex mutex_;
  std::condition_variable closed_sent_;
  bool stop_ = false;     // under mutex_
  bool closing_ = false;  // under mutex_
  std::atomic<int> closes_asked_{0};
  std::string session_;
};

TEST(ScreenCastSession, TakesTheStreamsAndTokenAndSeesTheDesktopCloseTheSession) {
  StandInPortal stand_in;
  portal::PortalBus bus(kStandInName);
  ScreenCastSession session(bus, "", false, nullptr);
  ASSERT_EQ(session.streams().size(), 1u);
  const CastStreamInfo& stream = session.streams().front();
  EXPECT_EQ(stream.node, 57u);
  EXPECT_TRUE(stream.has_position);
  EXPECT_EQ(stream.x, 1920);
  EXPECT_EQ(stream.width, 1280);
  EXPECT_EQ(session.restore_token(), "stand-in-token");

  EXPECT_FALSE(session.closed());
  stand_in.close_session_from_the_desktop();
  ASSERT_TRUE(testing::wait_until([&] {
    bus.process(std::chrono::milliseconds(15));
    return session.closed();
  })) << "the session's Closed signal went unseen";
}

}  // namespace
}  // namespace qmrk::platform
