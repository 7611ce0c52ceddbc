#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "settings/settings_map.h"
#include "settings/settings_store.h"
#include "support/log_capture.h"

namespace qmrk::testing {

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  TempFolder() { EXPECT_TRUE(dir_.isValid()); }
  std::filesystem::path path() const { return path_from_utf8(dir_.path().toStdString()); }

 private:
  QTemporaryDir dir_;
};

// A data folder apart from the application folder, as when the latter cannot be written,
// and the store of the settings file in it.
struct SettingsFolders {
  TempFolder temp;
  std::filesystem::path app = temp.path() / "app";
  std::filesystem::path data = temp.path() / "user";
  std::filesystem::path settings_file = data / "settings.json";
  SettingsStore store{settings_file, app};
};

// The application object QProcess needs, made once for the test program.
inline QCoreApplication& core_application() {
  static int argc = 1;
  static char name[] = "test_settings";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app =
      QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return app ? *app : *QCoreApplication::instance();
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << file;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << "cannot write " << file;
}

// The keys of a map, in its order.
inline std::vector<std::string> keys_of(const SettingsMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map.items()) keys.push_back(key);
  return keys;
}

// The lines logged while running a function (which may throw).
template <typename Fn>
std::vector<std::string> printed_lines(Fn&& fn) {
  const LogCapture logged;
  fn();
  return logged.lines();
}

inline bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

}  // namespace qmrk::testing
