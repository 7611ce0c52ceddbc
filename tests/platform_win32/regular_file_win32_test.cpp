/*
 * Checks reading a file up to a byte limit and copying one to a name that is still free. Reading
 * refuses folders, devices and pipes with a message that names the kind, and copying refuses a
 * folder as its source. A taken target is no exception but a false answer. Each case starts from a
 * scratch folder of its own, emptied at the start and left in place afterwards.
 */
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "check.h"
#include "platform/regular_file.h"

namespace {

namespace fs = std::filesystem;
using qmrk::platform::copy_to_new_file;
using qmrk::platform::read_regular_file;

// A fresh folder of this program's own under the temporary folder.
fs::path scratch(const char* name) {
  const fs::path folder = fs::temp_directory_path() / "qmrk-regular-file" / name;
  // Without this, the settings.json.bak of an earlier run would make the first copy find its name
  // taken.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

CHECK_CASE(a_regular_file_is_read_whole_up_to_its_limit) {
  const fs::path folder = scratch("read");
  std::ofstream(folder / "settings.json", std::ios::binary) << "{\"Home\": {}}";
  CHECK_EQ(read_regular_file(folder / "settings.json", 100), std::string("{\"Home\": {}}"));
  // The file holds 12 bytes, so it passes the limit of 100 above and exceeds this one of 5.
  CHECK_CONTAINS(THROWN_MESSAGE(read_regular_file(folder / "settings.json", 5)),
                 "is larger than 5 bytes");
  CHECK_CONTAINS(THROWN_MESSAGE(read_regular_file(folder / "missing.json", 100)), "cannot open");
}

CHECK_CASE(what_is_no_regular_file_is_refused_without_waiting) {
  const fs::path folder = scratch("odd");
  CHECK_CONTAINS(THROWN_MESSAGE(read_regular_file(folder, 100)), "is a folder, not a regular file");
  CHECK_CONTAINS(THROWN_MESSAGE(read_regular_file("NUL", 100)), "is a device, not a regular file");
  // A pipe whose server never writes: refused at once, not read.
  const wchar_t* name = L"\\\\.\\pipe\\qmrk-regular-file-test";
  // This program holds the server end and writes nothing, so a client that tried to read would
  // block.
  HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  // CreateNamedPipeW reports failure as INVALID_HANDLE_VALUE, not as null.
  REQUIRE(pipe != INVALID_HANDLE_VALUE);
  CHECK_CONTAINS(THROWN_MESSAGE(read_regular_file(fs::path(name), 100)),
                 "is a pipe, not a regular file");
  CloseHandle(pipe);
}

CHECK_CASE(a_copy_is_made_new_with_the_times_and_never_over_a_taken_name) {
  const fs::path folder = scratch("copy");
  const fs::path from = folder / "settings.json";
  std::ofstream(from, std::ios::binary) << "damaged";
  // Fifty hours back, so a copy stamped with the current time could not pass for one that kept the
  // source's time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(from, old);
  CHECK(copy_to_new_file(from, folder / "settings.json.bak"));
  CHECK_EQ(bytes_of(folder / "settings.json.bak"), std::string("damaged"));
  // Compared with the time read back from the source, not with old, which the file system may have
  // rounded.
  CHECK(fs::last_write_time(folder / "settings.json.bak") == fs::last_write_time(from));
  // Taken: by the earlier backup, and by a folder.
  std::ofstream(from, std::ios::binary) << "damaged again";
  CHECK(!copy_to_new_file(from, folder / "settings.json.bak"));
  // The source now says "damaged again", so finding "damaged" here proves the backup was not
  // overwritten.
  CHECK_EQ(bytes_of(folder / "settings.json.bak"), std::string("damaged"));
  fs::create_directory(folder / "settings.json.bak.1");
  CHECK(!copy_to_new_file(from, folder / "settings.json.bak.1"));
  CHECK_CONTAINS(THROWN_MESSAGE(copy_to_new_file(folder, folder / "other")), "is a folder");
  // The refusal must come before anything is created under the new name.
  CHECK(!fs::exists(folder / "other"));
}

}  // namespace

int main() { return check::run_all(); }
