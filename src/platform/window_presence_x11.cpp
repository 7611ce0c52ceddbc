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

}  // namespace

bool window_on_screen(std::uintptr_t window) {
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(nullptr, nullptr), &xcb_disconnect);
  xcb_connection_t* c = connection.get();
  if (xcb_connection_has_error(c) != 0) return false;
  // The frame a window manager reparented the window into is the child of the root that holds
  // it: while the frame is mapped, its border and title still show.
  auto top = static_cast<xcb_window_t>(window);
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr), &std::free);
    if (!tree) return false;
    if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
    top = tree->parent;
  }
  const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr), &std::free);
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace qmrk::platform
