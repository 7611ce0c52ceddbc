/*
 * Reads and copies regular files through Win32 handles that are checked after opening.
 * open_regular refuses folders, pipes and devices and fills in the file information that supplies
 * the size and times. read_chunks drives both operations: reading appends its pieces to a string
 * under a limit, copying writes them to a newly created file. Errors travel as exceptions, which
 * copy_to_new_file catches to remove its partial target before passing them on.
 */
#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/regular_file.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {
namespace {

using windows::fail;
using windows::utf8;

// Closes the handle on every way out.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  // The source is left invalid, so its destructor closes nothing and ownership passes to the new
  // object.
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
    // Marked invalid whether or not closing worked, so that neither the destructor nor a caller
    // testing valid() closes it twice.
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
    // Saved first, because GetFileAttributesW may replace the last error that is reported further
    // down.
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
  // Fills the caller's info from the handle, so size and times belong to the file that was opened
  // even if its name changes hands.
  if (!GetFileInformationByHandle(in.get(), &info))
    fail(GetLastError(), "cannot read " + utf8(path));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw NotARegularFile(utf8(path) + " is a folder, not a regular file");
  }
  return in;
}

// Hands the file's bytes to on_chunk piece by piece, up to its end.
template <typename OnChunk>
void read_chunks(HANDLE in, const std::filesystem::path& path, OnChunk&& on_chunk) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      fail(GetLastError(), "cannot read " + utf8(path));
    }
    // A successful read of zero bytes marks the end of a disk file. An exception from on_chunk
    // ends the loop as well and reaches the caller.
    if (n == 0) return;
    on_chunk(buffer.data(), n);
  }
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  BY_HANDLE_FILE_INFORMATION info{};
  const Handle in = open_regular(path, info);
  const auto too_large = [&] {
    return NotARegularFile(utf8(path) + " is larger than " + std::to_string(max_bytes) + " bytes");
  };
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967296 + 5 = 4294967301.
  // Widening before the shift keeps the high half from being lost.
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) throw too_large();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  read_chunks(in.get(), path, [&](const char* data, DWORD n) {
    // Checked again per piece, because other programs may extend the file while it is open here.
    if (bytes.size() + n > max_bytes) throw too_large();
    bytes.append(data, n);
  });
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
    // Only a taken name becomes false, and it does so outside the try block, so the file that
    // already stands there is never deleted.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    fail(error, "cannot create " + utf8(to));
  }
  // From here on the target is ours. Whatever is thrown, including a failed allocation in
  // read_chunks, passes through the cleanup below.
  try {
    read_chunks(in.get(), from, [&](const char* data, DWORD n) {
      DWORD written = 0;
      if (!WriteFile(out.get(), data, n, &written, nullptr) || written != n) {
        fail(GetLastError(), "cannot write " + utf8(to));
      }
    });
    // The null pointer leaves the creation time alone. The times are set after the last write,
    // which would otherwise count as a newer modification, and through this handle, which is why
    // it was opened with FILE_WRITE_ATTRIBUTES.
    if (!SetFileTime(out.get(), nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime)) {
      fail(GetLastError(), "cannot set the times of " + utf8(to));
    }
    if (!FlushFileBuffers(out.get())) fail(GetLastError(), "cannot flush " + utf8(to));
    // Closing inside the try block lets a failure here remove the copy too. The handle is invalid
    // by then, so the cleanup goes straight to the deletion.
    if (!out.close()) fail(GetLastError(), "cannot close " + utf8(to));
  } catch (...) {
    // The target was opened with share mode 0, so DeleteFileW would be refused while this handle
    // is open. Closing has to come first.
    if (out.valid()) out.close();
    DeleteFileW(to.c_str());
    // Rethrows the original exception, so the caller sees the first error and not one from the
    // cleanup.
    throw;
  }
  return true;
}

}  // namespace qmrk::platform
