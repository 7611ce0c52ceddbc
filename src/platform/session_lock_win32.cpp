// The session's lock and screen saver on Windows: a message-only window on a thread of the
// watch's own receives the session's notifications (WM_WTSSESSION_CHANGE with
// WTS_SESSION_LOCK and WTS_SESSION_UNLOCK), and a timer there looks once a second whether
// the screen saver runs (the system sends no message for it).
#include <windows.h>
#include <wtsapi32.h>

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/session_lock.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {
namespace {

constexpr const wchar_t* kWindowClass = L"QMRK session lock";
constexpr UINT_PTR kScreenSaverTimer = 1;
constexpr UINT kScreenSaverPeriodMs = 1000;

class Win32SessionLock final : public SessionLockWatch {
 public:
  Win32SessionLock(std::function<void(SessionLockState)> on_change,
                   std::function<void(const std::string&)> on_source)
      : on_change_(std::move(on_change)), on_source_(std::move(on_source)) {
    std::promise<DWORD> started;
    std::future<DWORD> thread_id = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    thread_id_ = thread_id.get();
  }
  Win32SessionLock(const Win32SessionLock&) = delete;
  Win32SessionLock& operator=(const Win32SessionLock&) = delete;
  ~Win32SessionLock() override {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  void tell_source(const std::string& line) const {
    if (on_source_) on_source_(line);
  }

  void run(std::promise<DWORD>& started) {
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    started.set_value(GetCurrentThreadId());
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &Win32SessionLock::window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    RegisterClassW(&window_class);  // a class already registered by an earlier watch is fine
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
    state_.answered = true;  // the system tells the lock only when it changes
    if (window == nullptr) {
      tell_source("Session lock: " + windows::last_error_text("CreateWindowExW") +
                  ": the lock is not followed");
      report();
    } else {
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      if (WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION)) {
        tell_source("Session lock: following the session's notifications");
      } else {
        tell_source("Session lock: " + windows::last_error_text("WTSRegisterSessionNotification") +
                    ": only the screen saver is followed");
      }
      SetTimer(window, kScreenSaverTimer, kScreenSaverPeriodMs, nullptr);
      look_at_screen_saver();
      report();
    }
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (window != nullptr) {
      WTSUnRegisterSessionNotification(window);
      DestroyWindow(window);
    }
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    auto* self = reinterpret_cast<Win32SessionLock*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == WM_WTSSESSION_CHANGE) {
        if (wparam == WTS_SESSION_LOCK) self->state_.locked = true;
        if (wparam == WTS_SESSION_UNLOCK) self->state_.locked = false;
        self->report();
        return 0;
      }
      if (message == WM_TIMER && wparam == kScreenSaverTimer) {
        self->look_at_screen_saver();
        return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void look_at_screen_saver() {
    BOOL running = FALSE;
    if (SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) {
      state_.screen_saver = running != FALSE;
      report();
    }
  }

  void report() {
    if (state_ == told_) return;
    told_ = state_;
    on_change_(state_);
  }

  std::function<void(SessionLockState)> on_change_;
  std::function<void(const std::string&)> on_source_;
  // Touched on the watch's thread only.
  SessionLockState state_;
  SessionLockState told_;
  std::thread thread_;
  DWORD thread_id_ = 0;
};

}  // namespace

std::unique_ptr<SessionLockWatch> watch_session_lock(
    std::function<void(SessionLockState)> on_change,
    std::function<void(const std::string&)> on_source) {
  return std::make_unique<Win32SessionLock>(std::move(on_change), std::move(on_source));
}

}  // namespace qmrk::platform
