#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "child_process.h"
#include "message_pump.h"
#include "platform/global_hotkey.h"

namespace {

using qmrk::platform::GlobalHotkeys;
using qmrk::platform::make_global_hotkeys;
using namespace std::chrono_literals;

// Types the keys as the keyboard would: pressed in order, released in reverse.
void press_keys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (const WORD key : keys) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    inputs.push_back(input);
  }
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *key;
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void press_ctrl_alt_shift_c() { press_keys({VK_CONTROL, VK_MENU, VK_SHIFT, 'C'}); }

// How long a check waits for a key to arrive; it ends as soon as the key has.
constexpr auto kPatience = 60s;

// Counts the calls of a callback and remembers the thread they came on.
struct Presses {
  std::atomic<int> count{0};
  std::atomic<DWORD> thread{0};

  std::function<void()> callback() {
    return [this] {
      thread = GetCurrentThreadId();
      ++count;
    };
  }

  bool wait_for(int expected) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (count < expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return count >= expected;
  }
};

// A hotkey of the service under test that only marks a point in the stream of keys: the
// keyboard's input is handled in order, so once the marker has called back, every key pressed
// before it has been handled too (or refused).
class Marker {
 public:
  explicit Marker(GlobalHotkeys& hotkeys) { hotkeys.add("ctrl+alt+shift+m", presses_.callback()); }
  bool settle() {
    press_keys({VK_CONTROL, VK_MENU, VK_SHIFT, 'M'});
    return presses_.wait_for(++expected_);
  }

 private:
  Presses presses_;
  int expected_ = 0;
};

// Second-process scenarios: a hotkey is a system-wide resource, held per program.
int run_scenario(const std::string& name, const std::string& combination) {
  try {
    auto hotkeys = make_global_hotkeys();
    if (name == "expect-taken") {
      try {
        hotkeys->add(combination, [] {});
      } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        std::cout << "  refused in the second program: " << text << std::endl;
        const bool expected =
            text.find(combination + " is already taken by another program: ") == 0 &&
            text.find("(error 1409)") != std::string::npos;
        return expected ? 0 : 2;
      }
      return 3;
    }
    if (name == "expect-free") {
      hotkeys->add(combination, [] {});
      hotkeys->remove(combination);
      return 0;
    }
  } catch (const std::exception& error) {
    std::cout << "  " << name << ": " << error.what() << std::endl;
    return 1;
  }
  return 5;
}

CHECK_CASE(a_press_calls_back_on_the_service_thread_until_removed) {
  auto hotkeys = make_global_hotkeys();
  Marker marker(*hotkeys);
  Presses presses;
  hotkeys->add("ctrl+alt+shift+c", presses.callback());
  press_ctrl_alt_shift_c();
  REQUIRE(presses.wait_for(1));
  CHECK(presses.thread != 0 && presses.thread != GetCurrentThreadId());
  press_ctrl_alt_shift_c();
  CHECK(presses.wait_for(2));
  // Without all its modifiers the key is no hotkey.
  press_keys({VK_CONTROL, VK_MENU, 'C'});
  REQUIRE(marker.settle());
  CHECK_EQ(presses.count.load(), 2);
  hotkeys->remove("ctrl+alt+shift+c");
  press_ctrl_alt_shift_c();
  REQUIRE(marker.settle());
  CHECK_EQ(presses.count.load(), 2);
}

// A window that has the keyboard focus and counts the key presses that reach it.
class FocusedWindow {
 public:
  FocusedWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"QmrkKeyWindow";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, L"QmrkKeyWindow", L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50,
                              50, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) throw std::runtime_error("CreateWindowExW failed");
    SetForegroundWindow(window_);
    SetFocus(window_);
  }
  ~FocusedWindow() {
    DestroyWindow(window_);
    UnregisterClassW(L"QmrkKeyWindow", GetModuleHandleW(nullptr));
  }
  FocusedWindow(const FocusedWindow&) = delete;
  FocusedWindow& operator=(const FocusedWindow&) = delete;

  bool has_focus() const { return GetFocus() == window_; }

  static inline std::atomic<int> c_presses{0};
  // A key the tests press after another one: once it has arrived, so has the other.
  static inline std::atomic<int> d_presses{0};

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && wparam == 'C') ++c_presses;
    if (message == WM_KEYDOWN && wparam == 'D') ++d_presses;
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
};

CHECK_CASE(the_key_press_of_a_hotkey_does_not_reach_the_focused_window) {
  const FocusedWindow window;
  REQUIRE(qmrk::testing::pump_messages_until([&] { return window.has_focus(); }));
  // The window sees a plain C, so it would see the hotkey's C too if it got through.
  press_keys({'C'});
  REQUIRE(qmrk::testing::pump_messages_until([] { return FocusedWindow::c_presses == 1; }));

  auto hotkeys = make_global_hotkeys();
  Presses presses;
  hotkeys->add("ctrl+alt+shift+c", presses.callback());
  press_ctrl_alt_shift_c();
  CHECK(presses.wait_for(1));
  press_keys({'D'});
  REQUIRE(qmrk::testing::pump_messages_until([] { return FocusedWindow::d_presses == 1; }));
  CHECK_EQ(FocusedWindow::c_presses.load(), 1);
}

CHECK_CASE(a_hotkey_held_by_another_program_is_refused_there_with_the_reason) {
  auto hotkeys = make_global_hotkeys();
  hotkeys->add("ctrl+alt+shift+f7", [] {});
  CHECK_EQ(check::run_this_program({L"expect-taken", L"ctrl+alt+shift+f7"}), 0u);
  hotkeys->remove("ctrl+alt+shift+f7");
  // Once removed, the hotkey is free for every program, and for this one again.
  CHECK_EQ(check::run_this_program({L"expect-free", L"ctrl+alt+shift+f7"}), 0u);
  hotkeys->add("ctrl+alt+shift+f7", [] {});
  CHECK_EQ(check::run_this_program({L"expect-taken", L"ctrl+alt+shift+f7"}), 0u);
}

CHECK_CASE(one_hotkey_is_registered_once_and_removed_once) {
  auto hotkeys = make_global_hotkeys();
  hotkeys->add("ctrl+alt+shift+c", [] {});
  CHECK_EQ(THROWN_MESSAGE(hotkeys->add("ctrl+alt+shift+c", [] {})),
           std::string("ctrl+alt+shift+c is already registered"));
  CHECK_EQ(THROWN_MESSAGE(hotkeys->add("Ctrl+Alt+Shift+C", [] {})),
           std::string("Ctrl+Alt+Shift+C is already registered"));
  // Two names of one key on a US layout.
  hotkeys->add("ctrl+alt+!", [] {});
  CHECK_EQ(THROWN_MESSAGE(hotkeys->add("ctrl+alt+shift+1", [] {})),
           std::string("ctrl+alt+shift+1 is already registered"));
  CHECK_EQ(THROWN_MESSAGE(hotkeys->remove("ctrl+f9")),
           std::string("no hotkey is registered as 'ctrl+f9'"));
  hotkeys->remove("ctrl+alt+shift+c");
  CHECK_EQ(THROWN_MESSAGE(hotkeys->remove("ctrl+alt+shift+c")),
           std::string("no hotkey is registered as 'ctrl+alt+shift+c'"));
  hotkeys->add("ctrl+alt+shift+c", [] {});
  hotkeys->remove("ctrl+alt+shift+c");
  hotkeys->remove("ctrl+alt+!");
}

CHECK_CASE(key_names_are_registered_or_refused_by_name) {
  auto hotkeys = make_global_hotkeys();
  for (const char* combination :
       {"ctrl+alt+shift+f1", "ctrl+alt+f24", "shift+page_up", "ctrl+alt+space", "ctrl+alt+enter",
        "ctrl+alt+escape", "ctrl+alt+comma", "ctrl+alt+5", "shift+x", "ctrl+alt+left", "f9",
        "print", "pause", "scroll_lock"}) {
    try {
      hotkeys->add(combination, [] {});
      hotkeys->remove(combination);
    } catch (const std::exception& error) {
      check::report(__FILE__, __LINE__, std::string(combination) + ": " + error.what());
    }
  }
  struct Case {
    const char* combination;
    const char* message;
  };
  const Case refused[] = {
      {"ctrl+ab", "unknown key name 'ab'"},
      {"ctrl+alt+f25", "unknown key name 'f25'"},
      {"ctrl+", "the hotkey 'ctrl+' has no key"},
      // A key alone would be taken from every program.
      {"return",
       "the hotkey 'return' has no Ctrl, Alt or Shift: the key alone would be taken from every "
       "program (only F1-F24, Print, Pause and Scroll Lock may stand alone)"},
      {"c",
       "the hotkey 'c' has no Ctrl, Alt or Shift: the key alone would be taken from every "
       "program (only F1-F24, Print, Pause and Scroll Lock may stand alone)"},
      {"ctrl+alt+\xe4\xb8\xad",
       "cannot register ctrl+alt+\xe4\xb8\xad: the key '\xe4\xb8\xad' is not on the keyboard"},
  };
  for (const Case& c : refused) {
    CHECK_EQ(THROWN_MESSAGE(hotkeys->add(c.combination, [] {})), std::string(c.message));
  }
  CHECK_CONTAINS(THROWN_MESSAGE(hotkeys->add("ctrl+alt+c", nullptr)), "needs a function");
}

CHECK_CASE(a_callback_may_remove_its_own_hotkey) {
  auto hotkeys = make_global_hotkeys();
  Marker marker(*hotkeys);
  Presses presses;
  GlobalHotkeys* service = hotkeys.get();
  const std::function<void()> count = presses.callback();
  hotkeys->add("ctrl+alt+shift+c", [&] {
    count();
    service->remove("ctrl+alt+shift+c");
  });
  press_ctrl_alt_shift_c();
  REQUIRE(presses.wait_for(1));
  press_ctrl_alt_shift_c();
  REQUIRE(marker.settle());
  CHECK_EQ(presses.count.load(), 1);
  CHECK_EQ(THROWN_MESSAGE(hotkeys->remove("ctrl+alt+shift+c")),
           std::string("no hotkey is registered as 'ctrl+alt+shift+c'"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) return run_scenario(argv[1], argv[2]);
  return check::run_all();
}
