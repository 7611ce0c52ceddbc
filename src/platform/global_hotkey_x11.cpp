#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/global_hotkey.h"
#include "platform/global_hotkey_unix.h"
#include "platform/hotkey_combination.h"

// The XKB header names a member "explicit", a keyword of C++; the member is not used here.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace qmrk::platform {
namespace {

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};
// Replies, events and errors of xcb are malloc'ed and freed by the receiver.
template <class T>
using XcbOwned = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct KeySymbolsDeleter {
  void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

// The core modifier bits; a key event's state also carries pointer buttons and the group.
constexpr std::uint16_t kModifierBits = 0xFF;

// One passive grab: a physical key with an exact set of modifiers.
struct KeyGrab {
  xcb_keycode_t keycode = 0;
  std::uint16_t modifiers = 0;
  bool operator==(const KeyGrab&) const = default;
};

// The modifier bits the keyboard map gives to Alt and to the lock keys.
struct ModifierMasks {
  std::uint16_t alt = XCB_MOD_MASK_1;
  std::vector<std::uint16_t> locks;  // distinct bits: CapsLock, NumLock, ScrollLock
};

xcb_keysym_t named_keysym(const HotkeyCombination& combination) {
  switch (combination.named) {
    case NamedKey::kTab:
      return XKB_KEY_Tab;
    case NamedKey::kEnter:
      return XKB_KEY_Return;
    case NamedKey::kEscape:
      return XKB_KEY_Escape;
    case NamedKey::kBackspace:
      return XKB_KEY_BackSpace;
    case NamedKey::kHome:
      return XKB_KEY_Home;
    case NamedKey::kEnd:
      return XKB_KEY_End;
    case NamedKey::kInsert:
      return XKB_KEY_Insert;
    case NamedKey::kDelete:
      return XKB_KEY_Delete;
    case NamedKey::kPageUp:
      return XKB_KEY_Prior;
    case NamedKey::kPageDown:
      return XKB_KEY_Next;
    case NamedKey::kUp:
      return XKB_KEY_Up;
    case NamedKey::kDown:
      return XKB_KEY_Down;
    case NamedKey::kLeft:
      return XKB_KEY_Left;
    case NamedKey::kRight:
      return XKB_KEY_Right;
    case NamedKey::kPrint:
      return XKB_KEY_Print;
    case NamedKey::kPause:
      return XKB_KEY_Pause;
    case NamedKey::kScrollLock:
      return XKB_KEY_Scroll_Lock;
    case NamedKey::kFunction:
      return static_cast<xcb_keysym_t>(XKB_KEY_F1 + combination.function_number - 1);
    case NamedKey::kNone:
      break;
  }
  return XCB_NO_SYMBOL;
}

// A character can sit in the keyboard map under its legacy keysym (Cyrillic_a) or under its
// Unicode keysym; both are looked for.
std::vector<xcb_keysym_t> keysyms_of(const HotkeyCombination& combination) {
  if (combination.character == 0) return {named_keysym(combination)};
  const xcb_keysym_t legacy = xkb_utf32_to_keysym(combination.character);
  const xcb_keysym_t unicode = 0x01000000 | combination.character;
  if (legacy == XCB_NO_SYMBOL || legacy == unicode) return {unicode};
  return {legacy, unicode};
}

class X11GlobalHotkeys final : public GlobalHotkeys {
 public:
  X11GlobalHotkeys();
  ~X11GlobalHotkeys() override;
  X11GlobalHotkeys(const X11GlobalHotkeys&) = delete;
  X11GlobalHotkeys& operator=(const X11GlobalHotkeys&) = delete;

  void add(const std::string& combination, std::function<void()> on_press) override;
  void remove(const std::string& combination) override;

 private:
  struct Registration {
    std::string canonical;
    std::vector<KeyGrab> grabs;
    std::shared_ptr<const std::function<void()>> on_press;
  };

  ModifierMasks read_modifier_masks(xcb_key_symbols_t* symbols);
  std::vector<KeyGrab> grabs_for(const HotkeyCombination& combination, const std::string& text);
  void grab(const std::vector<KeyGrab>& grabs, const std::string& text);
  void ungrab(const std::vector<KeyGrab>& grabs);
  std::vector<Registration>::iterator find_registration(const std::string& canonical);
  void run_events();
  void on_key_press(const xcb_key_press_event_t& event);
  void on_key_release(const xcb_key_release_event_t& event);

  std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection_;
  xcb_window_t root_ = XCB_NONE;
  // Never mapped; a client message to it ends the event thread.
  xcb_window_t wake_window_ = XCB_NONE;

  // Serialises add and remove and guards everything below against the event thread. The
  // connection itself is safe to share: xcb routes each reply and checked error to the
  // thread that waits for it.
  std::mutex mutex_;
  std::vector<Registration> registrations_;
  // Keys of hotkeys that are down, so that auto-repeat presses are not taken as new ones.
  std::vector<xcb_keycode_t> held_keys_;
  // Without detectable auto-repeat the server sends a release and a press with the same
  // time stamp for every repeat.
  xcb_keycode_t last_release_key_ = 0;
  xcb_timestamp_t last_release_time_ = 0;

  std::thread events_;
};

X11GlobalHotkeys::X11GlobalHotkeys() {
  int screen_number = 0;
  connection_.reset(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(connection_.get()) != 0) {
    const char* display = std::getenv("DISPLAY");
    throw std::runtime_error(display == nullptr || *display == '\0'
                                 ? std::string("cannot open the X display: DISPLAY is not set")
                                 : "cannot open the X display '" + std::string(display) + "'");
  }
  xcb_connection_t* connection = connection_.get();
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) throw std::runtime_error("the X display has no screen to grab keys on");
  root_ = screens.data->root;

  wake_window_ = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, wake_window_, root_, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

  // With detectable auto-repeat a held key sends presses only, no releases in between.
  // Should the server refuse, the time stamps still tell repeats apart.
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
  if (xkb != nullptr && xkb->present != 0) {
    XcbOwned<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr));
    if (use && use->supported != 0) {
      const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
      XcbOwned<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
          connection,
          xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
          nullptr));
    }
  }
  xcb_flush(connection);
  events_ = std::thread(&X11GlobalHotkeys::run_events, this);
}

X11GlobalHotkeys::~X11GlobalHotkeys() {
  {
    std::lock_guard lock(mutex_);
    for (const Registration& registration : registrations_) ungrab(registration.grabs);
    registrations_.clear();
  }
  xcb_client_message_event_t wake{};
  wake.response_type = XCB_CLIENT_MESSAGE;
  wake.format = 32;
  wake.window = wake_window_;
  xcb_send_event(connection_.get(), 0, wake_window_, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&wake));
  xcb_flush(connection_.get());
  events_.join();
}

void X11GlobalHotkeys::add(const std::string& combination, std::function<void()> on_press) {
  if (!on_press) throw std::invalid_argument("a hotkey needs a function to call");
  const HotkeyCombination parsed = parse_hotkey_to_register(combination);
  const std::string canonical = parsed.text();
  std::lock_guard lock(mutex_);
  if (find_registration(canonical) != registrations_.end()) {
    throw hotkey_already_registered_error(combination);
  }
  std::vector<KeyGrab> grabs = grabs_for(parsed, combination);
  // Grabbing again what this connection holds would succeed silently and take the keys
  // from the hotkey registered first ("ctrl+alt+!" and "ctrl+alt+shift+1" on a US map).
  for (const Registration& registration : registrations_) {
    for (const KeyGrab& key : grabs) {
      if (std::ranges::find(registration.grabs, key) != registration.grabs.end()) {
        throw hotkey_already_registered_error(combination);
      }
    }
  }
  grab(grabs, combination);
  registrations_.push_back({canonical, std::move(grabs),
                            std::make_shared<const std::function<void()>>(std::move(on_press))});
}

void X11GlobalHotkeys::remove(const std::string& combination) {
  const std::string canonical = parse_hotkey_combination(combination).text();
  std::lock_guard lock(mutex_);
  const auto registration = find_registration(canonical);
  if (registration == registrations_.end()) throw hotkey_not_registered_error(combination);
  ungrab(registration->grabs);
  for (const KeyGrab& key : registration->grabs) std::erase(held_keys_, key.keycode);
  registrations_.erase(registration);
}

std::vector<X11GlobalHotkeys::Registration>::iterator X11GlobalHotkeys::find_registration(
    const std::string& canonical) {
  return std::ranges::find(registrations_, canonical, &Registration::canonical);
}

ModifierMasks X11GlobalHotkeys::read_modifier_masks(xcb_key_symbols_t* symbols) {
  xcb_connection_t* connection = connection_.get();
  XcbOwned<xcb_get_modifier_mapping_reply_t> mapping(
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
  ModifierMasks masks;
  masks.locks.push_back(XCB_MOD_MASK_LOCK);
  if (!mapping) return masks;
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
  const int per_modifier = mapping->keycodes_per_modifier;
  bool alt_found = false;
  for (int modifier = 0; modifier < 8; ++modifier) {
    const auto bit = static_cast<std::uint16_t>(1U << modifier);
    for (int i = 0; i < per_modifier; ++i) {
      const xcb_keycode_t keycode = keycodes[modifier * per_modifier + i];
      if (keycode == 0) continue;
      for (int column = 0; column < 2; ++column) {
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, keycode, column);
        if ((keysym == XKB_KEY_Alt_L || keysym == XKB_KEY_Alt_R) && !alt_found) {
          masks.alt = bit;
          alt_found = true;
        }
        if ((keysym == XKB_KEY_Num_Lock || keysym == XKB_KEY_Scroll_Lock) &&
            std::ranges::find(masks.locks, bit) == masks.locks.end()) {
          masks.locks.push_back(bit);
        }
      }
    }
  }
  return masks;
}

std::vector<KeyGrab> X11GlobalHotkeys::grabs_for(const HotkeyCombination& combination,
                                                 const std::string& text) {
  std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(
      xcb_key_symbols_alloc(connection_.get()));
  if (!symbols) throw std::runtime_error("cannot read the keyboard map of the X display");
  ModifierMasks masks = read_modifier_masks(symbols.get());
  const auto chosen = static_cast<std::uint16_t>((combination.ctrl ? XCB_MOD_MASK_CONTROL : 0) |
                                                 (combination.alt ? masks.alt : 0) |
                                                 (combination.shift ? XCB_MOD_MASK_SHIFT : 0));
  // A lock bit that is also a chosen modifier would turn into an optional modifier.
  std::erase_if(masks.locks, [&](std::uint16_t lock) { return (lock & chosen) != 0; });

  // Every key that types the symbol, on its first level or with Shift (then Shift belongs
  // to the combination: "ctrl+alt+!" is Ctrl+Alt+Shift+1 on a US map).
  std::vector<KeyGrab> keys;
  for (const xcb_keysym_t keysym : keysyms_of(combination)) {
    XcbOwned<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    for (const xcb_keycode_t* keycode = keycodes.get();
         keycode != nullptr && *keycode != XCB_NO_SYMBOL; ++keycode) {
      KeyGrab key{*keycode, chosen};
      if (xcb_key_symbols_get_keysym(symbols.get(), *keycode, 0) != keysym) {
        if (xcb_key_symbols_get_keysym(symbols.get(), *keycode, 1) != keysym) continue;
        key.modifiers |= XCB_MOD_MASK_SHIFT;
      }
      if (std::ranges::find(keys, key) == keys.end()) keys.push_back(key);
    }
  }
  if (keys.empty()) throw key_not_on_keyboard_error(text, combination.key);

  // The server matches the modifiers exactly, so the hotkey is grabbed once for every state
  // of the lock keys.
  std::vector<KeyGrab> grabs;
  for (const KeyGrab& key : keys) {
    for (std::size_t subset = 0; subset < (std::size_t{1} << masks.locks.size()); ++subset) {
      KeyGrab with_locks = key;
      for (std::size_t i = 0; i < masks.locks.size(); ++i) {
        if ((subset >> i) & 1U) with_locks.modifiers |= masks.locks[i];
      }
      grabs.push_back(with_locks);
    }
  }
  return grabs;
}

void X11GlobalHotkeys::grab(const std::vector<KeyGrab>& grabs, const std::string& text) {
  xcb_connection_t* connection = connection_.get();
  std::vector<xcb_void_cookie_t> cookies;
  for (const KeyGrab& key : grabs) {
    cookies.push_back(xcb_grab_key_checked(connection, 0, root_, key.modifiers, key.keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  std::uint8_t first_error = 0;
  for (const xcb_void_cookie_t cookie : cookies) {
    XcbOwned<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    if (error && first_error == 0) first_error = error->error_code;
  }
  if (xcb_connection_has_error(connection) != 0) {
    throw std::runtime_error("cannot register " + text + ": the X display is gone");
  }
  if (first_error == 0) return;
  ungrab(grabs);
  if (first_error == XCB_ACCESS) throw hotkey_taken_error(text);
  throw std::runtime_error("cannot register " + text + ": X error " + std::to_string(first_error));
}

void X11GlobalHotkeys::ungrab(const std::vector<KeyGrab>& grabs) {
  xcb_connection_t* connection = connection_.get();
  std::vector<xcb_void_cookie_t> cookies;
  for (const KeyGrab& key : grabs) {
    cookies.push_back(xcb_ungrab_key_checked(connection, key.keycode, root_, key.modifiers));
  }
  // Waiting for the server means the keys are free for other programs once this returns.
  for (const xcb_void_cookie_t cookie : cookies) {
    XcbOwned<xcb_generic_error_t> ignored(xcb_request_check(connection, cookie));
  }
}

void X11GlobalHotkeys::run_events() {
  // Ends with the wake message, or when the connection breaks.
  while (XcbOwned<xcb_generic_event_t> event{xcb_wait_for_event(connection_.get())}) {
    switch (event->response_type & 0x7F) {
      case XCB_KEY_PRESS:
        on_key_press(*reinterpret_cast<const xcb_key_press_event_t*>(event.get()));
        break;
      case XCB_KEY_RELEASE:
        on_key_release(*reinterpret_cast<const xcb_key_release_event_t*>(event.get()));
        break;
      case XCB_CLIENT_MESSAGE:
        if (reinterpret_cast<const xcb_client_message_event_t*>(event.get())->window ==
            wake_window_) {
          return;
        }
        break;
      default:
        break;
    }
  }
}

void X11GlobalHotkeys::on_key_press(const xcb_key_press_event_t& event) {
  const KeyGrab pressed{event.detail, static_cast<std::uint16_t>(event.state & kModifierBits)};
  std::shared_ptr<const std::function<void()>> on_press;
  {
    std::lock_guard lock(mutex_);
    const auto registration = std::ranges::find_if(registrations_, [&](const Registration& r) {
      return std::ranges::find(r.grabs, pressed) != r.grabs.end();
    });
    if (registration == registrations_.end()) return;
    const bool held = std::ranges::find(held_keys_, event.detail) != held_keys_.end();
    if (!held) held_keys_.push_back(event.detail);
    if (held || (event.detail == last_release_key_ && event.time == last_release_time_)) return;
    on_press = registration->on_press;
  }
  // Called without the lock, so the callback may add or remove hotkeys. The callback is the
  // caller's; a failure in it must not end the service.
  try {
    (*on_press)();
  } catch (...) {
  }
}

void X11GlobalHotkeys::on_key_release(const xcb_key_release_event_t& event) {
  std::lock_guard lock(mutex_);
  std::erase(held_keys_, event.detail);
  last_release_key_ = event.detail;
  last_release_time_ = event.time;
}

}  // namespace

std::unique_ptr<GlobalHotkeys> make_x11_global_hotkeys() {
  return std::make_unique<X11GlobalHotkeys>();
}

}  // namespace qmrk::platform
