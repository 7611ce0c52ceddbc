#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/window_presence.h"

namespace qmrk::platform {

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Window managers nest a window a few levels deep at most; a chain longer than this is not
// followed.
constexpr int kMaxDepth = 32;

// The frame a window manager reparented the window into is the child of the root that holds
// it: while the frame is mapped, its border and title still show.
std::optional<ScreenRect> top_frame(xcb_connection_t* c, std::uintptr_t window) {
  auto top = static_cast<xcb_window_t>(window);
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr), &std::free);
    if (!tree) return std::nullopt;
    if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
    top = tree->parent;
  }
  const xcb_get_window_attributes_cookie_t attributes_asked = xcb_get_window_attributes(c, top);
  const xcb_get_geometry_cookie_t geometry_asked = xcb_get_geometry(c, top);
  const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, attributes_asked, nullptr), &std::free);
  const ReplyPtr<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, geometry_asked, nullptr), &std::free);
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry) {
    return std::nullopt;
  }
  // A child of the root: its place is in the root's coordinates; the border lies outside.
  const int border = geometry->border_width;
  return ScreenRect{geometry->x, geometry->y, geometry->x + geometry->width + 2 * border,
                    geometry->y + geometry->height + 2 * border};
}

}  // namespace

std::optional<ScreenRect> window_frame_on_screen(std::uintptr_t window) {
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(nullptr, nullptr), &xcb_disconnect);
  if (xcb_connection_has_error(connection.get()) != 0) return std::nullopt;
  return top_frame(connection.get(), window);
}

bool window_on_screen(std::uintptr_t window) { return window_frame_on_screen(window).has_value(); }

}  // namespace qmrk::platform
