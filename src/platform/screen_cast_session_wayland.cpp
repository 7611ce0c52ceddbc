#include "platform/screen_cast_session_wayland.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace qmrk::platform {
namespace {

constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// The step that asks nobody; the user may take a while to answer the desktop's question,
// which one desktop asks at SelectSources (wlroots: its output chooser), another at Start
// (GNOME, KDE).
constexpr auto kPortalTimeout = std::chrono::seconds(30);
constexpr auto kUserAnswerTimeout = std::chrono::minutes(5);

// Where the portal keeps the permissions it restores from a token, with what its backend
// needs to restore them.
constexpr const char* kPermissionStore = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* kPermissionStorePath = "/org/freedesktop/impl/portal/PermissionStore";
constexpr const char* kScreenCastTable = "screencast";

std::vector<CastStreamInfo> read_streams(sd_bus_message* message) {
  const std::string what = "cannot read the screen cast's streams";
  std::vector<CastStreamInfo> streams;
  portal::check(sd_bus_message_enter_container(message, 'v', "a(ua{sv})"), what);
  portal::check(sd_bus_message_enter_container(message, 'a', "(ua{sv})"), what);
  for (;;) {
    const int entered = sd_bus_message_enter_container(message, 'r', "ua{sv}");
    portal::check(entered, what);
    if (entered == 0) break;
    CastStreamInfo stream;
    portal::check(sd_bus_message_read(message, "u", &stream.node), what);
    portal::read_options(message, [&](const std::string& key, sd_bus_message* value) {
      if (key == "size") {
        portal::check(sd_bus_message_read(value, "v", "(ii)", &stream.width, &stream.height), what);
        stream.has_size = true;
      } else if (key == "position") {
        portal::check(sd_bus_message_read(value, "v", "(ii)", &stream.x, &stream.y), what);
        stream.has_position = true;
      } else {
        return false;
      }
      return true;
    });
    portal::check(sd_bus_message_exit_container(message), what);
    streams.push_back(stream);
  }
  portal::check(sd_bus_message_exit_container(message), what);
  portal::check(sd_bus_message_exit_container(message), what);
  return streams;
}

// The wlroots backend's restore data: {"output_name": s, ...}.
std::string read_output_name(sd_bus_message* message) {
  const std::string what = "cannot read the stored screen cast permission";
  std::string name;
  const char* contents = nullptr;
  portal::check(sd_bus_message_peek_type(message, nullptr, &contents), what);
  if (contents == nullptr || std::strcmp(contents, "a{sv}") != 0) {
    portal::check(sd_bus_message_skip(message, "v"), what);
    return name;
  }
  portal::check(sd_bus_message_enter_container(message, 'v', "a{sv}"), what);
  portal::read_options(message, [&](const std::string& key, sd_bus_message* value) {
    if (key != "output_name") return false;
    name = portal::read_string_variant(value);
    return true;
  });
  portal::check(sd_bus_message_exit_container(message), what);
  return name;
}

}  // namespace

ScreenCastSession::ScreenCastSession(portal::PortalBus& bus, const std::string& restore_token,
                                     bool multiple, const std::function<void()>& while_waiting)
    : bus_(bus) {
  const std::uint32_t version = bus_.interface_version(kScreenCast);
  if (version == 0) {
    throw std::runtime_error(
        "this desktop offers no screen cast portal (xdg-desktop-portal with a backend for the "
        "desktop is needed to read the screen on Wayland)");
  }
  {
    const portal::Message created = bus_.request(
        kScreenCast, "CreateSession", "cannot start a screen cast session", nullptr,
        [](sd_bus_message* options) {
          portal::append_option(options, "session_handle_token", std::string("qmrk_session"));
        },
        kPortalTimeout, while_waiting);
    portal::read_options(created.get(), [&](const std::string& key, sd_bus_message* value) {
      if (key != "session_handle") return false;
      handle_ = portal::read_string_variant(value);
      return true;
    });
    if (handle_.empty()) {
      throw std::runtime_error("cannot start a screen cast session: the desktop named none");
    }
  }
  try {
    sd_bus_slot* raw_slot = nullptr;
    portal::check(sd_bus_match_signal(bus_.bus(), &raw_slot, bus_.destination().c_str(),
                                      handle_.c_str(), "org.freedesktop.portal.Session", "Closed",
                                      &ScreenCastSession::on_closed_signal, this),
                  "cannot watch the screen cast session");
    closed_slot_.reset(raw_slot);
    const auto session_argument = [this](sd_bus_message* call) {
      portal::check(sd_bus_message_append(call, "o", handle_.c_str()), "cannot build a request");
    };
    bus_.request(
        kScreenCast, "SelectSources", "the desktop did not let this program share the screen",
        session_argument,
        [&](sd_bus_message* options) {
          portal::append_option(options, "types", kSourceMonitor);
          portal::append_option(options, "multiple", multiple);
          if (version >= 4) {
            portal::append_option(options, "persist_mode", kPersistUntilRevoked);
            if (!restore_token.empty()) {
              portal::append_option(options, "restore_token", restore_token);
            }
          }
        },
        kUserAnswerTimeout, while_waiting);
    const portal::Message started = bus_.request(
        kScreenCast, "Start", "the desktop did not let this program share the screen",
        [&](sd_bus_message* call) {
          session_argument(call);
          portal::check(sd_bus_message_append(call, "s", ""), "cannot build a request");
        },
        nullptr, kUserAnswerTimeout, while_waiting);
    portal::read_options(started.get(), [&](const std::string& key, sd_bus_message* value) {
      if (key == "streams") {
        streams_ = read_streams(value);
        return true;
      }
      if (key == "restore_token") {
        restore_token_ = portal::read_string_variant(value);
        return true;
      }
      return false;
    });
    if (streams_.empty()) {
      throw std::runtime_error("the desktop granted a screen cast without a stream");
    }
  } catch (...) {
    bus_.close_session(handle_);
    throw;
  }
}

ScreenCastSession::~ScreenCastSession() {
  closed_slot_.reset();
  bus_.close_session(handle_);
}

SharedOutputHint ScreenCastSession::shared_output_hint() const {
  SharedOutputHint hint;
  if (restore_token_.empty()) return hint;
  try {
    const std::string what = "cannot read the stored screen cast permission";
    const portal::Message reply = bus_.call_service(
        kPermissionStore, kPermissionStorePath, kPermissionStore, "Lookup", what,
        [&](sd_bus_message* call) {
          portal::check(sd_bus_message_append(call, "ss", kScreenCastTable, restore_token_.c_str()),
                        what);
        });
    portal::check(sd_bus_message_skip(reply.get(), "a{sas}"), what);
    const char* contents = nullptr;
    portal::check(sd_bus_message_peek_type(reply.get(), nullptr, &contents), what);
    if (contents == nullptr || std::strcmp(contents, "(suv)") != 0) return hint;
    portal::check(sd_bus_message_enter_container(reply.get(), 'v', "(suv)"), what);
    portal::check(sd_bus_message_enter_container(reply.get(), 'r', "suv"), what);
    const char* vendor = nullptr;
    std::uint32_t data_version = 0;
    portal::check(sd_bus_message_read(reply.get(), "su", &vendor, &data_version), what);
    const std::string backend = vendor != nullptr ? vendor : "";
    if (backend == "wlroots") {
      // Its position is 0,0 for every output; the name is what it restores the grant by.
      hint.name = read_output_name(reply.get());
    } else if (backend == "GNOME" || backend == "KDE") {
      hint.position_is_reliable = true;
    }
  } catch (const std::runtime_error&) {
    // No stored permission to read (no store, another layout of it): nothing more is known.
  }
  return hint;
}

int ScreenCastSession::open_pipewire_remote() {
  const std::string what = "cannot open the screen cast's stream";
  const portal::Message reply = bus_.call(
      portal::kObjectPath, kScreenCast, "OpenPipeWireRemote", what, [&](sd_bus_message* call) {
        portal::check(sd_bus_message_append(call, "o", handle_.c_str()), what);
        portal::check(sd_bus_message_append(call, "a{sv}", 0), what);
      });
  int fd = -1;
  portal::check(sd_bus_message_read(reply.get(), "h", &fd), what);
  // The descriptor belongs to the message; the caller gets a copy of its own.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) throw std::runtime_error(what + ": " + std::strerror(errno));
  return own;
}

int ScreenCastSession::on_closed_signal(sd_bus_message* /*message*/, void* userdata,
                                        sd_bus_error* /*error*/) {
  auto* self = static_cast<ScreenCastSession*>(userdata);
  self->closed_ = true;
  return 0;
}

}  // namespace qmrk::platform
