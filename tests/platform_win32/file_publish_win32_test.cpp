#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "check.h"
#include "platform/file_publish.h"

namespace {

namespace fs = std::filesystem;
using qmrk::platform::publish_without_replacing;
using qmrk::platform::write_new_file;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so a missing file fails a comparison
  // with non-empty text.
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text) {
  // The unnamed stream closes at the end of this statement, so no open handle is left to hinder
  // the rename that follows.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A folder of its own in the prefix's temporary folder, removed at the end.
class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / L"qmrk-publish-\u00e9t\u00e9") {
    // Files left by a run that was cut short would make the names under test look taken.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    // The error_code form is used because an exception leaving a destructor would end the whole
    // program, not just the case.
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path operator/(const wchar_t* name) const { return path_ / name; }

 private:
  fs::path path_;
};

CHECK_CASE(a_new_file_is_written_whole_and_never_over_one_that_exists) {
  const Folder folder;
  const fs::path path = folder / L"capture_\u4e2d.png";
  REQUIRE(write_new_file(path, bytes("first")));
  CHECK_EQ(contents(path), std::string("first"));
  CHECK(!write_new_file(path, bytes("second")));
  CHECK_EQ(contents(path), std::string("first"));
}

CHECK_CASE(a_file_of_many_pieces_holds_them_in_order) {
  const Folder folder;
  // Small pieces between large ones, as the rows of a picture lie between their headers, and
  // pieces larger than what is gathered into one write.
  std::vector<std::vector<std::uint8_t>> parts;
  for (int i = 0; i < 2000; ++i) {
    const std::size_t size =
        i % 9 == 0 ? 0 : (i % 400 == 5 ? 300000 : 6 + static_cast<std::size_t>(i % 5000));
    parts.emplace_back(size, static_cast<std::uint8_t>(i));
  }
  std::vector<std::span<const std::uint8_t>> pieces(parts.begin(), parts.end());
  std::string expected;
  for (const auto& part : parts) expected.append(part.begin(), part.end());
  const fs::path path = folder / L".capture_1.png.tmp";
  REQUIRE(write_new_file(path, pieces));
  CHECK_EQ(contents(path).size(), expected.size());
  CHECK(contents(path) == expected);
  CHECK(!write_new_file(path, pieces));
}

CHECK_CASE(publishing_gives_the_name_only_when_it_is_free_and_never_replaces) {
  const Folder folder;
  const fs::path taken = folder / L"capture_0.png";
  const fs::path temporary = folder / L".capture_0.png.tmp";
  write(taken, "saved before");
  write(temporary, "new picture");
  // The name is taken: nothing moves, nothing is lost.
  CHECK(!publish_without_replacing(temporary, taken));
  CHECK_EQ(contents(taken), std::string("saved before"));
  CHECK_EQ(contents(temporary), std::string("new picture"));
  // A free name: the file moves there whole.
  const fs::path free_name = folder / L"capture_0-1.png";
  CHECK(publish_without_replacing(temporary, free_name));
  CHECK_EQ(contents(free_name), std::string("new picture"));
  CHECK(!fs::exists(temporary));
  CHECK_EQ(contents(taken), std::string("saved before"));
}

CHECK_CASE(a_publish_that_cannot_happen_says_why) {
  const Folder folder;
  const std::string message =
      THROWN_MESSAGE(publish_without_replacing(folder / L"missing.tmp", folder / L"capture_0.png"));
  CHECK_CONTAINS(message, "cannot rename ");
  // The failed rename must not leave an empty target behind.
  CHECK(!fs::exists(folder / L"capture_0.png"));
}

}  // namespace

int main() { return check::run_all(); }
