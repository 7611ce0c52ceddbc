#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace check {

// Runs COMMAND_LINE (PATH, or its first word when PATH is null) sharing this process's console
// and standard handles, and answers its exit code; one that has not ended within TIMEOUT_MS is
// ended and throws.
inline DWORD run_program(const wchar_t* path, std::wstring command_line, DWORD timeout_ms = 60000) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  }
  CloseHandle(process.hThread);
  const DWORD waited = WaitForSingleObject(process.hProcess, timeout_ms);
  DWORD exit_code = 1;
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  } else {
    GetExitCodeProcess(process.hProcess, &exit_code);
  }
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) throw std::runtime_error("the child process did not end");
  return exit_code;
}

// Runs this very program again with the arguments (one word each, no blanks) and answers its
// exit code. Used for what only a second process can show: a hotkey held by another program,
// the DPI awareness of a fresh process.
inline DWORD run_this_program(const std::vector<std::wstring>& arguments) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) throw std::runtime_error("own path not found");
  std::wstring command_line = L"\"" + std::wstring(path) + L"\"";
  for (const std::wstring& argument : arguments) command_line += L" " + argument;
  return run_program(path, std::move(command_line));
}

}  // namespace check
