// Asks a window to close as the window manager does when the user closes it (Alt+F4, the
// close button of the title bar): the WM_DELETE_WINDOW message, sent to the window's own
// program. Unlike a key, it needs neither the keyboard focus nor the window manager: it reaches
// the program whatever has the focus and whatever the window manager is doing.
// Usage: qmrk_close_window WINDOW   (the id as xdotool and xwininfo print it, decimal or 0x hex)
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether the window's WM_PROTOCOLS name WM_DELETE_WINDOW: a program that does not take the
// message would never see it.
bool takes_delete_window(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols,
                         xcb_atom_t delete_window) {
  const std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64),
      nullptr));
  if (!reply || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  for (int i = 0; i < count; ++i) {
    if (atoms[i] == delete_window) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINDOW\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0' || id == 0) {
    std::fprintf(stderr, "not a window id: %s\n", argv[1]);
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(id);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "no X display\n");
    xcb_disconnect(connection);
    return 1;
  }
  const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t delete_window = atom(connection, "WM_DELETE_WINDOW");
  int status = 0;
  if (!takes_delete_window(connection, window, protocols, delete_window)) {
    std::fprintf(stderr, "the window %s does not take WM_DELETE_WINDOW (or is gone)\n", argv[1]);
    status = 1;
  } else {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = delete_window;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // No event mask: the message goes to the program that made the window, as the window
    // manager's does.
    const std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&message))));
    if (error) {
      std::fprintf(stderr, "the window %s is gone (X error %d)\n", argv[1], error->error_code);
      status = 1;
    }
  }
  xcb_disconnect(connection);
  return status;
}
