/*
 * Presses keys on an X display and checks which ones a GlobalHotkeys service takes for its
 * callbacks and which still reach the focused window. The fixture holds a window that records the
 * keys it gets, the service, and a marker hotkey whose callback shows that the service has caught
 * up. A test registers combinations, presses keys, settles, then compares callback counts with the
 * window's list. Callbacks run on another thread, so counting is locked and waits are timed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/global_hotkey.h"
#include "support/focused_x_window.h"

namespace qmrk::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using qmrk::testing::FocusedWindow;
using qmrk::testing::hold;
using qmrk::testing::press;
using qmrk::testing::run_command;
constexpr auto kPatience = qmrk::testing::kKeyPatience;

// Counts the calls of a hotkey callback and remembers the thread of the last one.
class PressCounter {
 public:
  // The returned function keeps a pointer to this counter, so the counter must outlive the hotkey
  // it is registered for.
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
    };
  }
  // Returns false once kPatience has passed. Because the total is tested with >=, a press that
  // came before the call counts, and extra presses do not hang the wait.
  bool wait_for(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::thread::id thread_;
};

// Gives the message with which add refuses the combination. An accepted hotkey stays registered,
// and errors other than std::runtime_error pass through.
std::string refusal(GlobalHotkeys& hotkeys, const std::string& combination) {
  try {
    hotkeys.add(combination, [] {});
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "accepted";
}

class GlobalHotkeyTest : public ::testing::Test {
 protected:
  // Presses the keys, then the marker hotkey, and waits until the service has handled both:
  // any hotkey the keys fired has then been called.
  void press_then_settle(const std::string& keys) {
    press(keys);
    settle();
  }
  // The marker counter is never reset, so this waits for a running total: 1 on the first call, 2
  // on the second. With a fixed 1, the second call would return before its own marker press was
  // handled.
  void settle() {
    press("ctrl+alt+shift+m");
    ASSERT_TRUE(marker.wait_for(++marker_presses)) << "the marker hotkey did not fire";
  }

  FocusedWindow window;
  PressCounter marker;
  PressCounter presses;
  int marker_presses = 0;
  // Declared after the counters and so destroyed before them, because registered callbacks point
  // into marker and presses.
  std::unique_ptr<GlobalHotkeys> hotkeys = make_global_hotkeys();

  void SetUp() override { hotkeys->add("ctrl+alt+shift+m", marker.callback()); }
};

TEST_F(GlobalHotkeyTest, FiresOnItsKeysWhileAnotherWindowHasTheFocusAndKeepsThemFromIt) {
  // The combination uses the service's own key names and keys uses X keysym names, so page_up is
  // pressed as Prior.
  struct Case {
    std::string combination;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"ctrl+alt+shift+c", "ctrl+alt+shift+c"},
      {"shift+x", "shift+x"},
      {"f5", "F5"},
      // Print alone is not here: the window manager of the test display binds it itself.
      {"pause", "Pause"},
      {"scroll_lock", "Scroll_Lock"},
      {"ctrl+page_up", "ctrl+Prior"},
      {"alt+comma", "alt+comma"},
      {"ctrl+space", "ctrl+space"},
      // A character typed with Shift needs Shift, whether it is named or not.
      {"ctrl+alt+!", "ctrl+alt+shift+1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combination);
    PressCounter counter;
    hotkeys->add(c.combination, counter.callback());
    press(c.keys);
    EXPECT_TRUE(counter.wait_for(1));
    EXPECT_NE(counter.thread(), std::this_thread::get_id());
    EXPECT_THAT(window.typed().keys, IsEmpty());
    hotkeys->remove(c.combination);
  }
}

TEST_F(GlobalHotkeyTest, TheExactModifiersAreNeeded) {
  hotkeys->add("shift+x", presses.callback());
  press_then_settle("x");
  press_then_settle("ctrl+shift+x");
  EXPECT_EQ(presses.count(), 0);
  // Neither press matches shift+x exactly, one lacking Shift and one adding Ctrl, so both go on to
  // the window.
  EXPECT_THAT(window.typed().keys, ElementsAre(XKB_KEY_x, XKB_KEY_x));
  press_then_settle("shift+x");
  EXPECT_EQ(presses.count(), 1);
}

// An X key grab matches the exact modifier state, which includes Num Lock and Caps Lock, so a grab
// for the plain combination alone would miss presses made while a lock is on.
TEST_F(GlobalHotkeyTest, FiresWhateverTheLockKeysAreDoing) {
  hotkeys->add("ctrl+alt+shift+c", presses.callback());
  int expected = 0;
  for (const std::string lock : {"Num_Lock", "Caps_Lock"}) {
    SCOPED_TRACE(lock);
    const std::uint16_t state_before = window.typed().marker_state;
    press(lock);
    // The lock is on: the window sees it in the state of the next key.
    ASSERT_NE(window.typed().marker_state, state_before);
    press("ctrl+alt+shift+c");
    EXPECT_TRUE(presses.wait_for(++expected));
    EXPECT_THAT(window.typed().keys, IsEmpty());
    // Switches the lock off again, so that the Caps Lock round does not start with Num Lock on.
    press(lock);
    ASSERT_EQ(window.typed().marker_state, state_before);
  }
}

TEST_F(GlobalHotkeyTest, HoldingTheKeysDownGivesOnePress) {
  // The display repeats held keys, so there are repeats to ignore.
  run_command("xset r on");
  hold("e");
  // Proves that the display really repeats a held key; otherwise the single press counted below
  // would say nothing about ignored repeats.
  ASSERT_THAT(window.typed().keys, SizeIs(::testing::Gt(3)));

  hotkeys->add("ctrl+alt+shift+c", presses.callback());
  hold("ctrl+alt+shift+c");
  settle();
  EXPECT_EQ(presses.count(), 1);
  hold("ctrl+alt+shift+c");
  settle();
  EXPECT_EQ(presses.count(), 2);
  // The repeated e were already read by the earlier typed() call, so an empty list means that no
  // repeat of the hotkey leaked through.
  EXPECT_THAT(window.typed().keys, IsEmpty());
}

TEST_F(GlobalHotkeyTest, RefusesKeyNamesItDoesNotKnowOrTheKeyboardLacks) {
  EXPECT_EQ(refusal(*hotkeys, "ctrl+alt+shift+ab"), "unknown key name 'ab'");
  EXPECT_EQ(refusal(*hotkeys, "ctrl+"), "the hotkey 'ctrl+' has no key");
  EXPECT_EQ(refusal(*hotkeys, "ctrl+alt+shift+ж"),
            "cannot register ctrl+alt+shift+ж: the key 'ж' is not on the keyboard");
  EXPECT_EQ(refusal(*hotkeys, "f24"), "cannot register f24: the key 'f24' is not on the keyboard");
  EXPECT_THROW(hotkeys->add("ctrl+c", nullptr), std::invalid_argument);
}

TEST_F(GlobalHotkeyTest, RefusesAKeyAloneThatOtherProgramsNeedAndLeavesItToThem) {
  for (const std::string combination : {"return", "c", "space"}) {
    EXPECT_THAT(refusal(*hotkeys, combination),
                HasSubstr("the hotkey '" + combination + "' has no Ctrl, Alt or Shift"));
  }
  // The refused keys must still arrive in the window, in order, which shows that refusing left
  // them ungrabbed.
  press_then_settle("Return c space");
  EXPECT_THAT(window.typed().keys, ElementsAre(XKB_KEY_Return, XKB_KEY_c, XKB_KEY_space));
}

TEST_F(GlobalHotkeyTest, RefusesAHotkeyTwice) {
  hotkeys->add("ctrl+alt+c", presses.callback());
  EXPECT_EQ(refusal(*hotkeys, "ctrl+alt+c"), "ctrl+alt+c is already registered");
  EXPECT_EQ(refusal(*hotkeys, "Alt+Ctrl+C"), "Alt+Ctrl+C is already registered");
  hotkeys->add("ctrl+alt+!", presses.callback());
  // Hotkeys are compared by the keys they need, not by spelling: ! is typed with Shift and 1 on
  // this keyboard.
  EXPECT_EQ(refusal(*hotkeys, "ctrl+alt+shift+1"), "ctrl+alt+shift+1 is already registered");
  press_then_settle("ctrl+alt+c");
  // The refused attempts carried empty callbacks, so a count of 1 shows that they did not replace
  // the first one.
  EXPECT_EQ(presses.count(), 1);
}

TEST_F(GlobalHotkeyTest, RefusesAHotkeyAnotherProgramHoldsAndGoesOnWorking) {
  ASSERT_TRUE(window.grab_ctrl_alt_shift_c(0));
  EXPECT_EQ(refusal(*hotkeys, "ctrl+alt+shift+c"),
            "ctrl+alt+shift+c is already taken by another program");

  hotkeys->add("ctrl+alt+shift+v", presses.callback());
  press("ctrl+alt+shift+v");
  EXPECT_TRUE(presses.wait_for(1));

  window.ungrab_ctrl_alt_shift_c(0);
  PressCounter c_presses;
  hotkeys->add("ctrl+alt+shift+c", c_presses.callback());
  press("ctrl+alt+shift+c");
  EXPECT_TRUE(c_presses.wait_for(1));
}

TEST_F(GlobalHotkeyTest, ARefusedHotkeyLeavesNoGrabBehind) {
  // The other program holds the hotkey only with NumLock on, so the service gets some of the
  // lock states before it is refused.
  ASSERT_TRUE(window.grab_ctrl_alt_shift_c(XCB_MOD_MASK_2));
  EXPECT_EQ(refusal(*hotkeys, "ctrl+alt+shift+c"),
            "ctrl+alt+shift+c is already taken by another program");
  // The other program does not hold the state without Num Lock, so a grab left by the service
  // would swallow this c.
  press("ctrl+alt+shift+c");
  EXPECT_THAT(window.typed().keys, ElementsAre(XKB_KEY_c));
  window.ungrab_ctrl_alt_shift_c(XCB_MOD_MASK_2);
}

TEST_F(GlobalHotkeyTest, RemoveEndsAHotkeyAndAddBringsItBack) {
  hotkeys->add("ctrl+alt+shift+c", presses.callback());
  press_then_settle("ctrl+alt+shift+c");
  EXPECT_EQ(presses.count(), 1);

  hotkeys->remove("ctrl+alt+shift+c");
  press_then_settle("ctrl+alt+shift+c");
  EXPECT_EQ(presses.count(), 1);
  EXPECT_THAT(window.typed().keys, ElementsAre(XKB_KEY_c));

  try {
    hotkeys->remove("ctrl+alt+shift+c");
    ADD_FAILURE() << "removed twice";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "no hotkey is registered as 'ctrl+alt+shift+c'");
  }
  EXPECT_THROW(hotkeys->remove("shift+q"), std::runtime_error);
  EXPECT_THROW(hotkeys->remove("ctrl+ab"), std::runtime_error);

  hotkeys->add("ctrl+alt+shift+c", presses.callback());
  press_then_settle("ctrl+alt+shift+c");
  EXPECT_EQ(presses.count(), 2);
  EXPECT_THAT(window.typed().keys, IsEmpty());
}

TEST_F(GlobalHotkeyTest, RemoveTakesAnyWayOfWritingTheHotkey) {
  hotkeys->add("ctrl+escape", presses.callback());
  hotkeys->remove("Ctrl+Esc");
  // A hotkey that was still registered would be refused here, so this checks that remove really
  // took ctrl+escape away.
  EXPECT_NO_THROW(hotkeys->add("ctrl+esc", presses.callback()));
}

TEST_F(GlobalHotkeyTest, ACallbackMayChangeTheHotkeys) {
  PressCounter changes;
  hotkeys->add("ctrl+alt+shift+c", [&] {
    hotkeys->remove("ctrl+alt+shift+c");
    hotkeys->add("ctrl+alt+shift+v", presses.callback());
    // Reported last, so that the wait below ends only after the v hotkey is registered. The
    // captures are still used here, after the callback's own hotkey was removed.
    changes.callback()();
  });
  press("ctrl+alt+shift+c");
  ASSERT_TRUE(changes.wait_for(1));
  press_then_settle("ctrl+alt+shift+v ctrl+alt+shift+c");
  EXPECT_EQ(presses.count(), 1);
  EXPECT_EQ(changes.count(), 1);
}

TEST_F(GlobalHotkeyTest, DestructionFreesTheKeysForOtherPrograms) {
  hotkeys->add("ctrl+alt+shift+c", presses.callback());
  EXPECT_FALSE(window.grab_ctrl_alt_shift_c(0));
  hotkeys.reset();
  EXPECT_TRUE(window.grab_ctrl_alt_shift_c(0));
  window.ungrab_ctrl_alt_shift_c(0);
  // An idle service, with nothing registered, ends as well.
  make_global_hotkeys().reset();
}

TEST(GlobalHotkeys, NeedADisplay) {
  const std::string display = std::getenv("DISPLAY");
  setenv("DISPLAY", ":4711", 1);
  EXPECT_THAT([] { make_global_hotkeys(); },
              ::testing::ThrowsMessage<std::runtime_error>(
                  ::testing::StrEq("cannot open the X display ':4711'")));
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace qmrk::platform
