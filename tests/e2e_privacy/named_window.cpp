// Another program's window for the tests of the pause for windows: an ordinary top-level X
// window with a title and a WM_CLASS, asked for at a place and size, filled with one colour.
//   named_window X Y WIDTH HEIGHT INSTANCE CLASS TITLE
// Prints "shown" and the window's id once the window is mapped (it may lie under a window that
// bypasses the window manager), and stays until it is ended.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return found;
}

void set_text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
              const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                      static_cast<std::uint32_t>(text.size()), text.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: named_window X Y WIDTH HEIGHT INSTANCE CLASS TITLE\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const auto width = static_cast<std::uint16_t>(std::atoi(argv[3]));
  const auto height = static_cast<std::uint16_t>(std::atoi(argv[4]));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {0xc03060,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  set_text(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, argv[7]);
  set_text(c, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), argv[7]);
  const std::string wm_class = std::string(argv[5]) + '\0' + argv[6] + '\0';
  set_text(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wm_class);
  const auto pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                      32, 1, &pid);
  // WM_NORMAL_HINTS with a place the user chose: the window manager keeps it there.
  std::uint32_t hints[18] = {};
  hints[0] = 1 | 2 | 4 | 8;  // USPosition, USSize, PPosition, PSize
  hints[1] = static_cast<std::uint32_t>(x);
  hints[2] = static_cast<std::uint32_t>(y);
  hints[3] = width;
  hints[4] = height;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  xcb_map_window(c, window);
  xcb_flush(c);
  bool told = false;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !told) {
      std::printf("shown %u\n", window);
      std::fflush(stdout);
      told = true;
    }
    std::free(event);
  }
  xcb_disconnect(c);
  return 0;
}
