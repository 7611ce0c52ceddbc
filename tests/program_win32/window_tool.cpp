// qmrk_window_tool COMMAND TITLE [SECONDS]: the window side of the Wine end-to-end tests.
//   wait-shown TITLE S     waits until a visible, not minimised top-level window has the title
//   wait-foreground TITLE S  waits until that window is the foreground window
//   minimize TITLE         minimises it and waits until it is
//   close TITLE            asks it to close (WM_CLOSE, as its close button does)
//   run PROGRAM [ARGS...]  runs it with this tool's standard handles and waits for its end
// Exit code 0 when done, 1 when the window did not come within S seconds (default 60), 2 for
// a wrong command line; for run, the program's exit code.
// The last line on standard error is "qmrk_window_tool exit code: N", the same code. Wine's
// server ends the Unix side of a process that lingers after its Windows side has ended with
// SIGKILL, after a second; on a busy machine the shell then sees 137 for a program that
// ended with 0. The line was written before, and tells the code all the same.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

#include "platform_win32/child_process.h"
#include "platform_win32/message_pump.h"

namespace {

struct Search {
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK match_title(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t text[256];
  if (IsWindowVisible(window) && GetWindowTextW(window, text, 256) > 0 &&
      std::wcscmp(text, search->title) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND find_window(const wchar_t* title) {
  Search search{title, nullptr};
  EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool wait_for(const std::function<bool()>& done, int seconds) {
  return qmrk::testing::pump_messages_until(done, std::chrono::seconds(seconds));
}

// One argument as CreateProcess's command line parser reads it back unchanged.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are escaped, and so is the quote; elsewhere they stand as
    // they are.
    text.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += character;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

DWORD run(int argc, wchar_t** argv) {
  std::wstring command_line;
  for (int index = 0; index < argc; ++index) {
    if (index > 0) command_line += L' ';
    command_line += quoted(argv[index]);
  }
  try {
    return check::run_program(nullptr, std::move(command_line), INFINITE);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cannot run the program: %s\n", error.what());
    return 2;
  }
}

int perform(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs(
        "usage: qmrk_window_tool wait-shown|wait-foreground|minimize|close TITLE [SECONDS]\n"
        "       qmrk_window_tool run PROGRAM [ARGS...]\n",
        stderr);
    return 2;
  }
  const std::wstring command = argv[1];
  const wchar_t* title = argv[2];
  const int seconds = argc > 3 ? _wtoi(argv[3]) : 60;
  HWND window = nullptr;
  const auto shown = [&] {
    window = find_window(title);
    return window != nullptr && !IsIconic(window);
  };
  if (command == L"wait-shown") return wait_for(shown, seconds) ? 0 : 1;
  if (command == L"wait-foreground") {
    return wait_for([&] { return shown() && GetForegroundWindow() == window; }, seconds) ? 0 : 1;
  }
  if (command == L"minimize") {
    if (!wait_for(shown, seconds)) return 1;
    ShowWindow(window, SW_MINIMIZE);
    return wait_for([&] { return IsIconic(window) != FALSE; }, seconds) ? 0 : 1;
  }
  if (command == L"close") {
    if (!wait_for([&] { return (window = find_window(title)) != nullptr; }, seconds)) return 1;
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (command == L"run") return static_cast<int>(run(argc - 2, argv + 2));
  std::fputs("unknown command\n", stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto code = static_cast<unsigned long>(perform(argc, argv));
  std::fwprintf(stderr, L"qmrk_window_tool exit code: %lu\n", code);
  std::fflush(stderr);
  return static_cast<int>(code);
}
