// The windows of other programs on an X11 desktop, through EWMH: the window manager's clients
// in _NET_CLIENT_LIST_STACKING, each shown when it is viewable and not _NET_WM_STATE_HIDDEN,
// its frame from its place on the root, its border and _NET_FRAME_EXTENTS; named by
// _NET_WM_NAME (else WM_NAME) and WM_CLASS. The requests of one look go out together and
// their replies are read after: two round trips to the server whatever the number of windows.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop_windows.h"
#include "platform/desktop_windows_unix.h"

namespace qmrk::platform {
namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

// Longer titles are cut here: a name to look for is found in their beginning.
constexpr std::uint32_t kLongestTextWords = 1024;

bool meets(const ScreenRect& a, const ScreenRect& b) {
  return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

// A STRING property is Latin-1.
std::string latin1_to_utf8(const char* text, int length) {
  std::string utf8;
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

class X11DesktopWindows final : public DesktopWindows {
 public:
  X11DesktopWindows() : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
    if (xcb_connection_has_error(connection_.get()) != 0) {
      throw std::runtime_error("cannot reach the X display to list its windows");
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
    const char* names[] = {
        "_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME",       "UTF8_STRING", "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN",      "_NET_FRAME_EXTENTS", "_NET_WM_PID"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
      cookies[i] = xcb_intern_atom(connection_.get(), 0,
                                   static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }
    xcb_atom_t* atoms[] = {&client_list_,  &net_wm_name_,   &utf8_string_, &wm_state_,
                           &state_hidden_, &frame_extents_, &wm_pid_};
    for (std::size_t i = 0; i < std::size(names); ++i) {
      const auto reply = own(xcb_intern_atom_reply(connection_.get(), cookies[i], nullptr));
      if (!reply) throw std::runtime_error("cannot ask the X display for its windows");
      *atoms[i] = reply->atom;
    }
  }

  std::vector<DesktopWindow> windows_over(std::span<const ScreenRect> areas) override {
    xcb_connection_t* c = connection_.get();
    if (xcb_connection_has_error(c) != 0) {
      throw std::runtime_error("the connection to the X display was lost");
    }
    const std::vector<xcb_window_t> clients = client_windows();
    struct Look {
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_geometry_cookie_t geometry;
      xcb_translate_coordinates_cookie_t place;
      xcb_get_property_cookie_t state, extents, pid;
    };
    std::vector<Look> looks;
    looks.reserve(clients.size());
    for (const xcb_window_t window : clients) {
      looks.push_back({xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                       xcb_translate_coordinates(c, window, root_, 0, 0),
                       xcb_get_property(c, 0, window, wm_state_, XCB_ATOM_ATOM, 0, 64),
                       xcb_get_property(c, 0, window, frame_extents_, XCB_ATOM_CARDINAL, 0, 4),
                       xcb_get_property(c, 0, window, wm_pid_, XCB_ATOM_CARDINAL, 0, 1)});
    }
    struct Candidate {
      xcb_window_t window;
      ScreenRect frame;
    };
    std::vector<Candidate> candidates;
    const auto own_pid = static_cast<std::uint32_t>(::getpid());
    for (std::size_t i = 0; i < clients.size(); ++i) {
      // Every reply is read, so that none is left waiting in the connection.
      const auto attributes = own(xcb_get_window_attributes_reply(c, looks[i].attributes, nullptr));
      const auto geometry = own(xcb_get_geometry_reply(c, looks[i].geometry, nullptr));
      const auto place = own(xcb_translate_coordinates_reply(c, looks[i].place, nullptr));
      const auto state = own(xcb_get_property_reply(c, looks[i].state, nullptr));
      const auto extents = own(xcb_get_property_reply(c, looks[i].extents, nullptr));
      const auto pid = own(xcb_get_property_reply(c, looks[i].pid, nullptr));
      if (!attributes || !geometry || !place) continue;  // gone meanwhile
      if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      if (state && state->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
        const int count = xcb_get_property_value_length(state.get()) / 4;
        if (std::find(atoms, atoms + count, state_hidden_) != atoms + count) continue;
      }
      if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4 &&
          *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())) == own_pid) {
        continue;  // the program's own windows
      }
      std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
      if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) >= 16) {
        const auto* sides =
            static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        left = sides[0], right = sides[1], top = sides[2], bottom = sides[3];
      }
      const int border = geometry->border_width;
      ScreenRect frame;
      frame.x1 = place->dst_x - border - static_cast<int>(left);
      frame.y1 = place->dst_y - border - static_cast<int>(top);
      frame.x2 = place->dst_x + geometry->width + border + static_cast<int>(right);
      frame.y2 = place->dst_y + geometry->height + border + static_cast<int>(bottom);
      if (std::any_of(areas.begin(), areas.end(),
                      [&](const ScreenRect& area) { return meets(frame, area); })) {
        candidates.push_back({clients[i], frame});
      }
    }
    return named(candidates);
  }

 private:
  // The window manager's clients, bottom to top; without a window manager that keeps the
  // list, the root's children.
  std::vector<xcb_window_t> client_windows() {
    xcb_connection_t* c = connection_.get();
    const auto list = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root_, client_list_, XCB_ATOM_WINDOW, 0, 65536), nullptr));
    if (list && list->format == 32 && list->type == XCB_ATOM_WINDOW) {
      const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
      return {windows, windows + xcb_get_property_value_length(list.get()) / 4};
    }
    const auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    if (!tree) throw std::runtime_error("cannot ask the X display for its windows");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
  }

  template <typename Candidates>
  std::vector<DesktopWindow> named(const Candidates& candidates) {
    xcb_connection_t* c = connection_.get();
    struct Names {
      xcb_get_property_cookie_t net_name, name, wm_class;
    };
    std::vector<Names> asked;
    for (const auto& candidate : candidates) {
      asked.push_back({xcb_get_property(c, 0, candidate.window, net_wm_name_, utf8_string_, 0,
                                        kLongestTextWords),
                       xcb_get_property(c, 0, candidate.window, XCB_ATOM_WM_NAME,
                                        XCB_GET_PROPERTY_TYPE_ANY, 0, kLongestTextWords),
                       xcb_get_property(c, 0, candidate.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                                        0, kLongestTextWords)});
    }
    std::vector<DesktopWindow> windows;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const auto net_name = own(xcb_get_property_reply(c, asked[i].net_name, nullptr));
      const auto name = own(xcb_get_property_reply(c, asked[i].name, nullptr));
      const auto wm_class = own(xcb_get_property_reply(c, asked[i].wm_class, nullptr));
      DesktopWindow window;
      window.frame = candidates[i].frame;
      if (net_name && net_name->format == 8 && xcb_get_property_value_length(net_name.get()) > 0) {
        window.title.assign(
            static_cast<const char*>(xcb_get_property_value(net_name.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(net_name.get())));
      } else if (name && name->format == 8) {
        const auto* text = static_cast<const char*>(xcb_get_property_value(name.get()));
        const int length = xcb_get_property_value_length(name.get());
        window.title = name->type == XCB_ATOM_STRING
                           ? latin1_to_utf8(text, length)
                           : std::string(text, static_cast<std::size_t>(length));
      }
      if (wm_class && wm_class->format == 8) {
        // Two texts, each ended by a zero byte: the instance, then the class.
        const auto* text = static_cast<const char*>(xcb_get_property_value(wm_class.get()));
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(wm_class.get()));
        const std::string both(text, length);
        const std::size_t end = both.find('\0');
        window.instance = latin1_to_utf8(both.data(), static_cast<int>(std::min(end, length)));
        if (end != std::string::npos && end + 1 < length) {
          const std::string rest = both.substr(end + 1);
          const std::string class_part = rest.substr(0, rest.find('\0'));
          window.class_name =
              latin1_to_utf8(class_part.data(), static_cast<int>(class_part.size()));
        }
      }
      windows.push_back(std::move(window));
    }
    return windows;
  }

  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t client_list_ = XCB_NONE;
  xcb_atom_t net_wm_name_ = XCB_NONE;
  xcb_atom_t utf8_string_ = XCB_NONE;
  xcb_atom_t wm_state_ = XCB_NONE;
  xcb_atom_t state_hidden_ = XCB_NONE;
  xcb_atom_t frame_extents_ = XCB_NONE;
  xcb_atom_t wm_pid_ = XCB_NONE;
};

}  // namespace

std::unique_ptr<DesktopWindows> make_x11_desktop_windows() {
  return std::make_unique<X11DesktopWindows>();
}

}  // namespace qmrk::platform
