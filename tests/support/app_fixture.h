#pragma once

// What the tests of the whole application object share: a folder of the test's own for its
// files, and a way to know that an event has reached a widget.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/quellmark.h"
#include "support/event_counter.h"
#include "support/seam_services.h"

namespace qmrk::testing {

// A fresh folder named after the running test, removed again at the end.
class TestFolder {
 public:
  explicit TestFolder(const std::string& prefix) {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    path_ = std::filesystem::temp_directory_path() / (prefix + "-" + test);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "app");
  }
  ~TestFolder() { std::filesystem::remove_all(path_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Services whose application and per-user folders lie in this folder, boxes recorded by
  // `dialogs`, and an update check that ends at once on this machine.
  Services services(Dialogs& dialogs) const { return folder_services(dialogs, path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace qmrk::testing
