#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/file_publish.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {
namespace {

using windows::fail;
using windows::utf8;

// CREATE_NEW reports a taken name as ERROR_FILE_EXISTS, a move as ERROR_ALREADY_EXISTS.
bool is_taken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

}  // namespace

bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return write_new_file(path, BytePieces(&bytes, 1));
}

bool write_new_file(const std::filesystem::path& path, BytePieces pieces) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (is_taken(error)) return false;
    fail(error, "cannot create " + utf8(path));
  }
  const auto give_up = [&](const std::string& what) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    DeleteFileW(path.c_str());
    fail(error, what + " " + utf8(path));
  };
  const auto write_all = [&](const std::uint8_t* bytes, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
      const std::size_t left = size - written;
      const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      DWORD done = 0;
      if (!WriteFile(file, bytes + written, chunk, &done, nullptr)) give_up("cannot write");
      if (done == 0) {
        SetLastError(ERROR_WRITE_FAULT);  // nothing taken: it would never end
        give_up("cannot write");
      }
      written += done;
    }
  };
  // Small pieces (the headers between rows of a picture) are gathered into one buffer, so that
  // a file of thousands of pieces costs a few calls, not thousands; large ones go as they lie.
  constexpr std::size_t kGathered = 256 * 1024;
  std::vector<std::uint8_t> gathered;
  for (const std::span<const std::uint8_t> piece : pieces) {
    if (gathered.size() + piece.size() > kGathered) {
      write_all(gathered.data(), gathered.size());
      gathered.clear();
    }
    if (piece.size() >= kGathered) {
      write_all(piece.data(), piece.size());
    } else {
      if (gathered.capacity() == 0) gathered.reserve(kGathered);
      gathered.insert(gathered.end(), piece.begin(), piece.end());
    }
  }
  write_all(gathered.data(), gathered.size());
  if (!FlushFileBuffers(file)) give_up("cannot flush");
  if (!CloseHandle(file)) {
    const DWORD error = GetLastError();
    DeleteFileW(path.c_str());
    fail(error, "cannot close " + utf8(path));
  }
  return true;
}

bool publish_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  if (is_taken(error)) return false;
  fail(error, "cannot rename " + utf8(from) + " to " + utf8(to));
}

void replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  for (unsigned attempt = 0;; ++attempt) {
    std::filesystem::path temporary = path;
    temporary +=
        L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    try {
      if (!write_new_file(temporary, bytes)) continue;  // left by an earlier process: never reused
    } catch (const std::system_error& error) {
      throw std::system_error(error.code(), "cannot write " + utf8(path));
    }
    if (MoveFileExW(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    fail(error, "cannot write " + utf8(path));
  }
}

}  // namespace qmrk::platform
