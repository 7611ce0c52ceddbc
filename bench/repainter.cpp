// Draws on an X display at a steady rate, for scripts/measure-cpu: a window the window manager
// leaves alone, filled with one colour and a small square whose colour alternates, so that
// every repaint is drawn (and reported as damage) but changes only the square.
//
//   repainter X Y WIDTH HEIGHT TIMES_A_SECOND
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: repainter X Y WIDTH HEIGHT TIMES_A_SECOND\n");
    return 2;
  }
  const int x = std::stoi(argv[1]);
  const int y = std::stoi(argv[2]);
  const int width = std::stoi(argv[3]);
  const int height = std::stoi(argv[4]);
  const double rate = std::stod(argv[5]);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "repainter: no X display\n");
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  const std::uint32_t values[] = {0x808080, 1};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
                    static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(connection, window);
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, window, 0, nullptr);
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / rate));
  const int square = std::min({20, width, height});
  auto next = std::chrono::steady_clock::now();
  for (bool on = false;; on = !on) {
    const std::uint32_t grey[] = {0x808080};
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, grey);
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(connection, window, gc, 1, &all);
    const std::uint32_t mark[] = {on ? 0xffffffU : 0x000000U};
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, mark);
    const xcb_rectangle_t corner{0, 0, static_cast<std::uint16_t>(square),
                                 static_cast<std::uint16_t>(square)};
    xcb_poly_fill_rectangle(connection, window, gc, 1, &corner);
    xcb_flush(connection);
    if (xcb_connection_has_error(connection) != 0) return 1;
    next += period;
    std::this_thread::sleep_until(next);
  }
}
