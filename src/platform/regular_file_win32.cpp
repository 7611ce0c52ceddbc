#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/regular_file.h"

namespace qmrk::platform {
namespace {

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

[[noreturn]] void fail(DWORD error, const std::string& what) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

// Closes the handle on every way out.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool close() {
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// Opens for reading, sharing the file with every other program, then makes sure a file on a
// disk is what was opened (not a pipe, a console or a device). A folder does not open without
// FILE_FLAG_BACKUP_SEMANTICS, and is refused by name then.
Handle open_regular(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) {
  Handle in(CreateFileW(path.c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw NotARegularFile(utf8(path) + " is a folder, not a regular file");
    }
    fail(error, "cannot open " + utf8(path));
  }
  const DWORD type = GetFileType(in.get());
  if (type != FILE_TYPE_DISK) {
    throw NotARegularFile(utf8(path) + (type == FILE_TYPE_PIPE ? " is a pipe" : " is a device") +
                          ", not a regular file");
  }
  if (!GetFileInformationByHandle(in.get(), &info))
    fail(GetLastError(), "cannot read " + utf8(path));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw NotARegularFile(utf8(path) + " is a folder, not a regular file");
  }
  return in;
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  BY_HANDLE_FILE_INFORMATION info{};
  const Handle in = open_regular(path, info);
  const auto too_large = [&] {
    return NotARegularFile(utf8(path) + " is larger than " + std::to_string(max_bytes) + " bytes");
  };
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) throw too_large();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      fail(GetLastError(), "cannot read " + utf8(path));
    }
    if (n == 0) break;
    if (bytes.size() + n > max_bytes) throw too_large();
    bytes.append(buffer.data(), n);
  }
  return bytes;
}

bool copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  BY_HANDLE_FILE_INFORMATION info{};
  const Handle in = open_regular(from, info);
  // CREATE_NEW fails on any name that is taken; FILE_FLAG_OPEN_REPARSE_POINT keeps a link
  // there from being followed.
  Handle out(CreateFileW(to.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    fail(error, "cannot create " + utf8(to));
  }
  const auto give_up = [&](DWORD error, const std::string& what) {
    out.close();
    DeleteFileW(to.c_str());
    fail(error, what);
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      give_up(GetLastError(), "cannot read " + utf8(from));
    }
    if (n == 0) break;
    DWORD written = 0;
    if (!WriteFile(out.get(), buffer.data(), n, &written, nullptr) || written != n) {
      give_up(GetLastError(), "cannot write " + utf8(to));
    }
  }
  if (!SetFileTime(out.get(), nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime)) {
    give_up(GetLastError(), "cannot set the times of " + utf8(to));
  }
  if (!FlushFileBuffers(out.get())) give_up(GetLastError(), "cannot flush " + utf8(to));
  if (!out.close()) {
    const DWORD error = GetLastError();
    DeleteFileW(to.c_str());
    fail(error, "cannot close " + utf8(to));
  }
  return true;
}

}  // namespace qmrk::platform
