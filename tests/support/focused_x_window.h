#pragma once

// An ordinary application window on an X connection of its own, for tests of system-wide
// keys: it holds the keyboard focus, reports what reached it, and can hold key grabs as
// another program would.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qmrk::testing {

inline constexpr auto kKeyPatience = std::chrono::seconds(60);

inline void run_command(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Real key events through the XTEST extension, in xdotool's key names.
inline void press(const std::string& keys) { run_command("xdotool key " + keys); }

inline void hold(const std::string& keys) {
  run_command("xdotool keydown " + keys + " sleep 1 keyup " + keys);
}

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// What reached the window up to the marker key "d".
struct Typed {
  std::vector<xcb_keysym_t> keys;  // presses other than modifier keys
  std::uint16_t marker_state = 0;  // the modifier and lock state the marker was pressed in
};

inline bool is_modifier_key(xcb_keysym_t keysym) {
  return keysym == XKB_KEY_Control_L || keysym == XKB_KEY_Control_R || keysym == XKB_KEY_Shift_L ||
         keysym == XKB_KEY_Shift_R || keysym == XKB_KEY_Alt_L || keysym == XKB_KEY_Alt_R ||
         keysym == XKB_KEY_Meta_L || keysym == XKB_KEY_Num_Lock || keysym == XKB_KEY_Caps_Lock;
}

class FocusedWindow {
 public:
  explicit FocusedWindow(const std::string& title = "hotkey test window")
      : connection_(xcb_connect(nullptr, nullptr)), title_(title) {
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("no X display");
    symbols_ = xcb_key_symbols_alloc(connection_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                 XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 100, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title_.size()),
                        title_.data());
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    // The window manager maps the window once it has taken it in: only then does it act on a
    // request to activate it.
    wait_for_event("the window manager never mapped the window", [this](const auto& event) {
      return (event.response_type & 0x7F) == XCB_MAP_NOTIFY &&
             reinterpret_cast<const xcb_map_notify_event_t&>(event).window == window_;
    });
    activate();
  }
  ~FocusedWindow() {
    // Gone from the server before the next test looks at the display's windows.
    std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(
        xcb_request_check(connection_, xcb_destroy_window_checked(connection_, window_)));
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
  }
  FocusedWindow(const FocusedWindow&) = delete;
  FocusedWindow& operator=(const FocusedWindow&) = delete;

  // Gives this window the keyboard focus again, through the window manager as a pager or a
  // task bar asks for it, and waits until the X server has the focus on it.
  void activate() {
    if (has_focus()) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window_;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // from a pager: the window manager obeys at once
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    wait_for_event("the window never got the keyboard focus", [this](const auto& event) {
      return (event.response_type & 0x7F) == XCB_FOCUS_IN && has_focus();
    });
  }

  // Presses the marker and returns what the window got before it, so that everything sent
  // earlier has surely been delivered.
  Typed typed() {
    press("d");
    Typed typed;
    const auto take = [&](const xcb_generic_event_t& event) {
      if ((event.response_type & 0x7F) != XCB_KEY_PRESS) return false;
      auto key = reinterpret_cast<const xcb_key_press_event_t&>(event);
      const xcb_keysym_t keysym = xcb_key_press_lookup_keysym(symbols_, &key, 0);
      if (keysym == XKB_KEY_d) {
        typed.marker_state = key.state;
        return true;
      }
      if (!is_modifier_key(keysym)) typed.keys.push_back(keysym);
      return false;
    };
    while (!kept_keys_.empty()) {
      const std::unique_ptr<xcb_generic_event_t, FreeDeleter> key = std::move(kept_keys_.front());
      kept_keys_.pop_front();
      if (take(*key)) return typed;
    }
    wait_for_event("the marker key never reached the focused window", take, false);
    return typed;
  }

  // Grabs ctrl+alt+shift+c with the given extra modifiers as another program would; true
  // when the server granted it.
  bool grab_ctrl_alt_shift_c(std::uint16_t extra_modifiers) {
    std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(
        connection_,
        xcb_grab_key_checked(connection_, 0, root_, kCtrlAltShift | extra_modifiers, keycode_of_c(),
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    return !error;
  }
  void ungrab_ctrl_alt_shift_c(std::uint16_t extra_modifiers) {
    std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(
        xcb_request_check(connection_, xcb_ungrab_key_checked(connection_, keycode_of_c(), root_,
                                                              kCtrlAltShift | extra_modifiers)));
  }

 private:
  // Alt sits on Mod1 in the keyboard map of the test display.
  static constexpr std::uint16_t kCtrlAltShift =
      XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;

  // Reads this connection's events until `wanted` takes one; fails the test when none comes
  // in time. Key presses that come first are kept for typed() when `keep_keys` says so.
  template <typename Wanted>
  void wait_for_event(const char* failure, Wanted wanted, bool keep_keys = true) {
    const auto deadline = std::chrono::steady_clock::now() + kKeyPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(xcb_poll_for_event(connection_));
      if (!event) {
        pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&socket, 1, 100);
        continue;
      }
      if (wanted(*event)) return;
      if (keep_keys && (event->response_type & 0x7F) == XCB_KEY_PRESS) {
        kept_keys_.push_back(std::move(event));
      }
    }
    ADD_FAILURE() << failure;
  }

  bool has_focus() {
    std::unique_ptr<xcb_get_input_focus_reply_t, FreeDeleter> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return focus && focus->focus == window_;
  }

  xcb_atom_t atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  xcb_keycode_t keycode_of_c() {
    std::unique_ptr<xcb_keycode_t, FreeDeleter> keycodes(
        xcb_key_symbols_get_keycode(symbols_, XKB_KEY_c));
    return keycodes.get()[0];
  }

  xcb_connection_t* connection_;
  std::string title_;
  xcb_key_symbols_t* symbols_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_window_t window_ = XCB_NONE;
  std::deque<std::unique_ptr<xcb_generic_event_t, FreeDeleter>> kept_keys_;
};

}  // namespace qmrk::testing
