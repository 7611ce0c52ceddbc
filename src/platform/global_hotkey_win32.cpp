#include <windows.h>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/global_hotkey.h"
#include "platform/hotkey_combination.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {

namespace {

// A key as RegisterHotKey takes it.
struct VirtualKey {
  UINT code = 0;
  UINT modifiers = 0;  // MOD_CONTROL, MOD_ALT, MOD_SHIFT
  bool operator==(const VirtualKey&) const = default;
};

UINT named_key_code(const HotkeyCombination& combination) {
  switch (combination.named) {
    case NamedKey::kTab:
      return VK_TAB;
    case NamedKey::kEnter:
      return VK_RETURN;
    case NamedKey::kEscape:
      return VK_ESCAPE;
    case NamedKey::kBackspace:
      return VK_BACK;
    case NamedKey::kHome:
      return VK_HOME;
    case NamedKey::kEnd:
      return VK_END;
    case NamedKey::kInsert:
      return VK_INSERT;
    case NamedKey::kDelete:
      return VK_DELETE;
    case NamedKey::kPageUp:
      return VK_PRIOR;
    case NamedKey::kPageDown:
      return VK_NEXT;
    case NamedKey::kUp:
      return VK_UP;
    case NamedKey::kDown:
      return VK_DOWN;
    case NamedKey::kLeft:
      return VK_LEFT;
    case NamedKey::kRight:
      return VK_RIGHT;
    case NamedKey::kPrint:
      return VK_SNAPSHOT;
    case NamedKey::kPause:
      return VK_PAUSE;
    case NamedKey::kScrollLock:
      return VK_SCROLL;
    case NamedKey::kFunction:
      return static_cast<UINT>(VK_F1 + combination.function_number - 1);
    case NamedKey::kNone:
      break;
  }
  return 0;
}

// The key that types the combination's character on the keyboard layout of the calling
// thread, by itself or with Shift (then Shift belongs to the combination: "ctrl+alt+!" is
// Ctrl+Alt+Shift+1 on a US layout). A character that needs Ctrl or Alt (AltGr) to type is
// not taken: the hotkey would collide with the modifiers the user chose.
VirtualKey virtual_key_of(const HotkeyCombination& combination, const std::string& text) {
  VirtualKey key;
  key.modifiers = (combination.ctrl ? MOD_CONTROL : 0U) | (combination.alt ? MOD_ALT : 0U) |
                  (combination.shift ? MOD_SHIFT : 0U);
  if (combination.named != NamedKey::kNone) {
    key.code = named_key_code(combination);
    return key;
  }
  if (combination.character > 0xFFFF) throw key_not_on_keyboard_error(text, combination.key);
  const SHORT scan = VkKeyScanExW(static_cast<WCHAR>(combination.character), GetKeyboardLayout(0));
  const auto code = static_cast<UINT>(LOBYTE(scan));
  const auto shift_state = static_cast<UINT>(HIBYTE(scan));
  if (scan == -1 || code == 0xFF || (shift_state & ~1U) != 0) {
    throw key_not_on_keyboard_error(text, combination.key);
  }
  key.code = code;
  if (shift_state & 1U) key.modifiers |= MOD_SHIFT;
  return key;
}

// Every hotkey lives on one thread of the service's own: RegisterHotKey without a window
// delivers WM_HOTKEY to the message queue of the thread that registered it, and only that
// thread can unregister it. add and remove, called from other threads, are handed over to
// it as thread messages and wait for the answer.
class Win32GlobalHotkeys final : public GlobalHotkeys {
 public:
  Win32GlobalHotkeys() {
    std::promise<DWORD> started;
    std::future<DWORD> thread_id = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    thread_id_ = thread_id.get();
  }

  ~Win32GlobalHotkeys() override {
    // PostThreadMessageW can only fail if the thread is gone, and then join returns at once.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

  Win32GlobalHotkeys(const Win32GlobalHotkeys&) = delete;
  Win32GlobalHotkeys& operator=(const Win32GlobalHotkeys&) = delete;

  void add(const std::string& combination, std::function<void()> on_press) override {
    if (!on_press) throw std::invalid_argument("a hotkey needs a function to call");
    on_service_thread([&] { add_here(combination, std::move(on_press)); });
  }

  void remove(const std::string& combination) override {
    on_service_thread([&] { remove_here(combination); });
  }

 private:
  static constexpr UINT kRunRequest = WM_APP + 1;

  struct Request {
    std::function<void()> work;
    std::promise<void> done;
  };

  struct Registration {
    std::string canonical;
    VirtualKey key;
    int id;
    std::function<void()> on_press;
  };

  // Runs the work on the service thread and hands back its result or its exception. From a
  // callback, which already runs there, the work runs at once instead of waiting for itself.
  void on_service_thread(const std::function<void()>& work) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      work();
      return;
    }
    Request request{work, {}};
    std::future<void> done = request.done.get_future();
    if (!PostThreadMessageW(thread_id_, kRunRequest, 0, reinterpret_cast<LPARAM>(&request))) {
      throw std::runtime_error(windows::last_error_text("handing the hotkey over"));
    }
    done.get();
  }

  void run(std::promise<DWORD>& started) {
    MSG message;
    // The first Peek gives the thread its message queue, so requests can be posted from now.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    started.set_value(GetCurrentThreadId());
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == kRunRequest) {
        auto* request = reinterpret_cast<Request*>(message.lParam);
        try {
          request->work();
          request->done.set_value();
        } catch (...) {
          request->done.set_exception(std::current_exception());
        }
      } else if (message.message == WM_HOTKEY) {
        pressed(static_cast<int>(message.wParam));
      }
    }
    for (const Registration& registration : registrations_) {
      UnregisterHotKey(nullptr, registration.id);
    }
  }

  void pressed(int id) {
    for (const Registration& registration : registrations_) {
      if (registration.id != id) continue;
      // A copy: the callback may remove its own hotkey. The callback is the caller's; a
      // failure in it must not end the service.
      const std::function<void()> on_press = registration.on_press;
      try {
        on_press();
      } catch (...) {
      }
      return;
    }
  }

  void add_here(const std::string& combination, std::function<void()> on_press) {
    const HotkeyCombination parsed = parse_hotkey_to_register(combination);
    const std::string canonical = parsed.text();
    const VirtualKey key = virtual_key_of(parsed, combination);
    for (const Registration& registration : registrations_) {
      // Two texts may name one key ("ctrl+alt+!" and "ctrl+alt+shift+1" on a US layout).
      if (registration.canonical == canonical || registration.key == key) {
        throw hotkey_already_registered_error(combination);
      }
    }
    const int id = free_id();
    // MOD_NOREPEAT: holding the keys down calls back once, not at the keyboard's repeat rate.
    if (!RegisterHotKey(nullptr, id, key.modifiers | MOD_NOREPEAT, key.code)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
        throw std::runtime_error(std::string(hotkey_taken_error(combination).what()) + ": " +
                                 windows::error_text(error));
      }
      throw std::runtime_error("cannot register " + combination + ": " +
                               windows::error_text(error));
    }
    registrations_.push_back({canonical, key, id, std::move(on_press)});
  }

  // Ids come from the application's range, 0x0000 to 0xBFFF, in turn.
  int free_id() {
    for (;;) {
      const int id = next_id_;
      next_id_ = next_id_ >= 0xBFFF ? 1 : next_id_ + 1;
      bool in_use = false;
      for (const Registration& registration : registrations_) in_use |= registration.id == id;
      if (!in_use) return id;
    }
  }

  void remove_here(const std::string& combination) {
    const std::string canonical = parse_hotkey_combination(combination).text();
    for (auto registration = registrations_.begin(); registration != registrations_.end();
         ++registration) {
      if (registration->canonical != canonical) continue;
      UnregisterHotKey(nullptr, registration->id);
      registrations_.erase(registration);
      return;
    }
    throw hotkey_not_registered_error(combination);
  }

  std::thread thread_;
  DWORD thread_id_ = 0;
  // Touched only on the service thread.
  std::vector<Registration> registrations_;
  int next_id_ = 1;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> make_global_hotkeys() {
  return std::make_unique<Win32GlobalHotkeys>();
}

}  // namespace qmrk::platform
