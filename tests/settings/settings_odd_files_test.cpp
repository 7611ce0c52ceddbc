// Settings files that are not what they seem: FIFOs, devices, links, huge files, backups that
// cannot be made, and files of very many keys.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "core/form_state.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "settings/settings_text.h"
#include "settings/window_state.h"
#include "settings_fixture.h"
#include "support/event_wait.h"
#include "support/folder_listing.h"

namespace qmrk {
namespace {

using testing::names_in_folder;

namespace fs = std::filesystem;
using testing::core_application;
using ::testing::HasSubstr;
using testing::printed_lines;
using testing::read_bytes;
using testing::write_bytes;

// The folders, with one more outside the data folder for links to point into.
struct FoldersAndElsewhere : testing::SettingsFolders {
  // temp belongs to the base, which is built before this member, so its path is ready here. The
  // folder lies beside data, so that a write through a link shows up outside the data folder.
  fs::path elsewhere = temp.path() / "elsewhere";

  // Making a FIFO, a link or a folder does not create missing parents, so both folders must exist
  // before a test puts such things into them.
  FoldersAndElsewhere() {
    fs::create_directories(data);
    fs::create_directories(elsewhere);
  }
  // Saves a new profile the way "New" does.
  void save_new_profile() {
    FormState form;
    store.add_new_profile("Office", form);
    store.save_profile("Office", form, {1024, 768, 0, 0});
  }
};

TEST(OddSettingsFiles, WhatIsNoRegularFileIsRefusedWithoutWaitingOrReadingForever) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a FIFO without a writer",
       [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a FIFO"},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "a character device"},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }, "a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoldersAndElsewhere f;
    c.make(f.settings_file);
    auto loading = std::async(std::launch::async, [&] {
      LoadResult result;
      const auto lines = printed_lines([&] { result = f.store.load_settings(); });
      return std::make_pair(result, lines);
    });
    if (loading.wait_for(testing::kEventPatience) == std::future_status::timeout) {
      ADD_FAILURE() << "the load waits for a writer";
      // Lets the blocked open go on, so that the test can end.
      ::close(::open(f.settings_file.c_str(), O_WRONLY | O_NONBLOCK));
    }
    const auto [result, lines] = loading.get();
    EXPECT_EQ(result.outcome, LoadOutcome::failed);
    EXPECT_TRUE(f.store.map().empty());
    EXPECT_TRUE(testing::has_line_starting(lines, "Error loading settings: "));
    ASSERT_TRUE(result.problem);
    EXPECT_THAT(*result.problem, HasSubstr(std::string(c.reason) + ", not a regular file"));
    EXPECT_THAT(*result.problem, HasSubstr(path_to_utf8(f.settings_file)));
    // Nothing to copy: no backup.
    EXPECT_EQ(names_in_folder(f.data), std::vector<std::string>{"settings.json"});
  }
}

TEST(OddSettingsFiles, AFileLargerThanTheLimitIsNotReadButBackedUp) {
  FoldersAndElsewhere f;
  {
    write_bytes(f.settings_file, "{");
    // Lengthens the one-byte file to 67108865 bytes, one past the limit, by filling with zero
    // bytes; no buffer of that size is needed in the test.
    ASSERT_EQ(::truncate(f.settings_file.c_str(), kMaxSettingsFileBytes + 1), 0);
  }
  LoadResult result;
  printed_lines([&] { result = f.store.load_settings(); });
  EXPECT_EQ(result.outcome, LoadOutcome::failed);
  ASSERT_TRUE(result.problem);
  EXPECT_THAT(*result.problem, HasSubstr("is larger than 67108864 bytes"));
  // The limit holds for reading the settings, not for the backup: the copy has the full size, one
  // byte over.
  EXPECT_EQ(fs::file_size(f.store.backup_file()), kMaxSettingsFileBytes + 1);
  EXPECT_EQ(fs::file_size(f.settings_file), kMaxSettingsFileBytes + 1);
}

TEST(OddSettingsFiles, NothingIsWrittenThroughALinkThatHeldNoValidSettings) {
  struct Case {
    const char* name;
    const char* target_bytes;  // none: a dangling link
  };
  const Case cases[] = {
      {"a link to a file that is not JSON", "my notes, not settings"},
      {"a link to a file that is not UTF-8", "{\"Home\": {\"save_path\": \"\xFF\"}}"},
      {"a dangling link", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoldersAndElsewhere f;
    const fs::path target = f.elsewhere / "notes.txt";
    if (c.target_bytes) write_bytes(target, c.target_bytes);
    fs::create_symlink(target, f.settings_file);

    LoadResult result;
    printed_lines([&] { result = f.store.load_settings(); });
    ASSERT_TRUE(result.problem);
    EXPECT_THAT(*result.problem, HasSubstr("settings will not be saved through it"));
    try {
      printed_lines([&] { f.save_new_profile(); });
      ADD_FAILURE() << "saved through the link";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(path_to_utf8(f.settings_file) + " is a link"));
    }
    EXPECT_THROW(f.store.write_plain(), std::runtime_error);
    EXPECT_TRUE(fs::is_symlink(f.settings_file));
    if (c.target_bytes) {
      EXPECT_EQ(read_bytes(target), c.target_bytes);
    } else {
      EXPECT_FALSE(fs::exists(target)) << "the load created the link's target";
    }
    EXPECT_EQ(names_in_folder(f.elsewhere),
              c.target_bytes ? std::vector<std::string>{"notes.txt"} : std::vector<std::string>{});
  }
}

// The counterpart of the refusal above: once a load has found valid settings behind the link, a
// save updates the target and leaves the link in place. The older "Home" value must still be there
// next to the new profile, so the save writes the whole map.
TEST(OddSettingsFiles, ALinkThatHeldValidSettingsIsWrittenThrough) {
  FoldersAndElsewhere f;
  const fs::path target = f.elsewhere / "settings.json";
  write_bytes(target, R"({"Home": {"sensitivity": 7}})");
  fs::create_symlink(target, f.settings_file);
  LoadResult result;
  printed_lines([&] { result = f.store.load_settings(); });
  EXPECT_EQ(result.outcome, LoadOutcome::loaded);
  printed_lines([&] { f.save_new_profile(); });
  EXPECT_TRUE(fs::is_symlink(f.settings_file));
  const SettingsMap written = parse_settings_object(read_bytes(target));
  EXPECT_EQ(written["Home"]["sensitivity"], 7);
  EXPECT_TRUE(written.contains("Office"));
}

// The first backup name is a link and the name numbered 1 is a folder, so the copy lands at number
// 2. Following the link would have overwritten important.txt, which is why a taken name is skipped
// whatever kind of entry holds it.
TEST(OddSettingsFiles, ABackupIsNeverWrittenThroughALinkOrOverAnEarlierBackup) {
  FoldersAndElsewhere f;
  const std::string damaged = "{\"Home\": ";
  write_bytes(f.settings_file, damaged);
  const fs::path other = f.elsewhere / "important.txt";
  write_bytes(other, "not to be touched");
  fs::create_symlink(other, f.store.backup_file());
  // A folder of the backup's next name is passed over too.
  fs::create_directory(backup_name(f.settings_file, 1));

  LoadResult result;
  const auto lines = printed_lines([&] { result = f.store.load_settings(); });
  EXPECT_EQ(result.outcome, LoadOutcome::invalid_json);
  EXPECT_EQ(read_bytes(other), "not to be touched");
  EXPECT_TRUE(fs::is_symlink(f.store.backup_file()));
  const fs::path backup = backup_name(f.settings_file, 2);
  EXPECT_EQ(read_bytes(backup), damaged);
  EXPECT_TRUE(testing::has_line_starting(lines, "Backup created at: " + path_to_utf8(backup)));
  ASSERT_TRUE(result.problem);
  EXPECT_THAT(*result.problem, HasSubstr("a copy of it was saved as " + path_to_utf8(backup)));

  // The damaged file is kept in its backup, so saving may replace it.
  printed_lines([&] { f.save_new_profile(); });
  EXPECT_TRUE(parse_settings_object(read_bytes(f.settings_file)).contains("Office"));
  EXPECT_EQ(read_bytes(backup), damaged);
}

TEST(OddSettingsFiles, AFileThatCouldNotBeBackedUpIsWrittenOverOnlyOnceReportedAndKept) {
  core_application();
  FoldersAndElsewhere f;
  // Larger than the child may write: its backup copy fails as on a full disk.
  const std::string damaged = "{\"Home\": {\"save_path\": \"" + std::string(8192, 'x') + "\xFF\"}}";
  write_bytes(f.settings_file, damaged);
  QProcess child;
  // A separate process does the loading and saving, so that the limit on its writes does not touch
  // the test program. The damaged file has more than 8192 bytes, too many for that child to copy.
  child.start(QMRK_SETTINGS_WRITER_CHILD,
              {"unkept", QString::fromStdString(path_to_utf8(f.settings_file)), "4096"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string printed = child.readAllStandardOutput().toStdString();
  // The child's output goes with the failure message, as it is the only account of what happened
  // there.
  ASSERT_EQ(child.exitCode(), 0) << printed;
  EXPECT_THAT(printed, HasSubstr("Error creating backup: "));
  EXPECT_THAT(printed, HasSubstr("no copy of it could be saved"));
  EXPECT_THAT(printed, HasSubstr("The file " + path_to_utf8(f.settings_file)));
  EXPECT_THAT(printed, HasSubstr("refused: not written: " + path_to_utf8(f.settings_file) +
                                 " could not be backed up"));
  EXPECT_THAT(printed, HasSubstr("Moved the unreadable settings file to: " +
                                 path_to_utf8(f.store.backup_file())));
  EXPECT_THAT(printed, HasSubstr("\nwritten\n"));
  // The unreadable file ends up whole under the backup name although copying it failed: it was
  // moved there, which needs no second copy of its bytes. Only then does the new, much smaller
  // file take its place.
  EXPECT_EQ(read_bytes(f.store.backup_file()), damaged);
  EXPECT_TRUE(parse_settings_object(read_bytes(f.settings_file)).contains("Office"));
}

// reading() takes in the file and the first load works from that same reading, so the window
// placement and the profiles come from one state of the file even if it changes in between. That
// load uses the reading up: the next one goes back to the disk and finds "Changed".
TEST(OddSettingsFiles, TheFileIsReadOncePerStart) {
  FoldersAndElsewhere f;
  write_bytes(f.settings_file, R"({"__window_x__": 5, "__window_y__": 6, "__window_width__": 1024,)"
                               R"( "__window_height__": 768, "Home": {}})");
  WindowPlacement placement;
  printed_lines([&] { placement = first_window_geometry(f.store.reading(), {1920, 1080}); });
  EXPECT_EQ(placement.geometry, "1024x768+5+6");
  // What the load works from is the reading the window was placed from.
  write_bytes(f.settings_file, R"({"Changed": {}})");
  LoadResult result;
  printed_lines([&] { result = f.store.load_settings(); });
  EXPECT_EQ(result.choices, (ProfileChoices{{"Home"}, "Home"}));
  // A later load reads the file afresh.
  printed_lines([&] { result = f.store.load_settings(); });
  EXPECT_EQ(result.choices, (ProfileChoices{{"Changed"}, "Changed"}));
}

// A file of 200,000 profiles loads in file order and writes back unchanged. Finding each key
// among all the earlier ones made this take minutes.
TEST(OddSettingsFiles, AFileOfVeryManyKeysLoadsAndWritesBackInOrder) {
  constexpr int kKeys = 200000;
  FoldersAndElsewhere f;
  std::string file = "{\n    \"__last_selected__\": \"p199999\"";
  for (int i = 0; i < kKeys; ++i) file += ",\n    \"p" + std::to_string(i) + "\": {}";
  // A later member of the same name is the one used, offered where the name first stands; the
  // earlier one stays in its place.
  file += ",\n    \"p7\": {\n        \"sensitivity\": 3\n    }\n}";
  write_bytes(f.settings_file, file);

  LoadResult result;
  printed_lines([&] { result = f.store.load_settings(); });
  ASSERT_EQ(result.outcome, LoadOutcome::loaded);
  ASSERT_TRUE(result.choices);
  EXPECT_EQ(result.choices->names.size(), static_cast<std::size_t>(kKeys));
  EXPECT_EQ(result.choices->names[7], "p7");
  EXPECT_EQ(result.choices->names.back(), "p199999");
  EXPECT_EQ(result.choices->shown, "p199999");
  EXPECT_EQ(f.store.record("p7")["sensitivity"], 3);

  f.store.remove("p0");
  f.store.map()["p0"] = SettingsMap::object();
  f.store.write_plain();
  std::string expected = "{\n    \"__last_selected__\": \"p199999\"";
  for (int i = 1; i < kKeys; ++i) expected += ",\n    \"p" + std::to_string(i) + "\": {}";
  expected += ",\n    \"p7\": {\n        \"sensitivity\": 3\n    },\n    \"p0\": {}\n}";
  EXPECT_EQ(read_bytes(f.settings_file), expected);
}

}  // namespace
}  // namespace qmrk
