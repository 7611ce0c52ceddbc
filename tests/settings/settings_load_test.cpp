#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "settings/settings_text.h"
#include "settings_fixture.h"
#include "support/json_field.h"

namespace qmrk {
namespace {

namespace fs = std::filesystem;
using testing::has_line_starting;
using testing::json_field;
using testing::keys_of;
using testing::printed_lines;
using testing::read_bytes;
using testing::write_bytes;

using Folders = testing::SettingsFolders;

// The fixture only names the data folder and does not make it, so the folder has to be created
// before the empty object can be written there.
TEST(LoadSettings, WithoutFileOrDefaultWritesAnEmptyObject) {
  Folders f;
  LoadResult result;
  const auto lines = printed_lines([&] { result = f.store.load_settings(); });
  EXPECT_EQ(result.outcome, LoadOutcome::created_empty);
  // Unset, not empty: a file that loads but holds no profiles gives choices with an empty list and
  // an empty shown name, as the "no profiles" case further down expects.
  EXPECT_FALSE(result.choices);
  EXPECT_EQ(read_bytes(f.settings_file), "{}");
  EXPECT_TRUE(f.store.map().empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Attempting to load settings from: " + path_to_utf8(f.settings_file),
                       "No default settings found, creating empty settings"}));
}

TEST(LoadSettings, CopiesTheDefaultFileWithItsBytesAndTimes) {
  Folders f;
  // The two-blank indent and the members sharing a line differ from the store's own four-blank
  // layout, so equal bytes after the load prove a copy, not a parse and rewrite.
  const std::string bytes = "{\n  \"__last_selected__\": \"Home\", \"Home\": {\"sensitivity\": 7}}";
  write_bytes(f.store.default_file(), bytes);
  // 400 days back: a file written during the test would carry the present time, so an equal time
  // afterwards shows that it was taken over from the default file.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(f.store.default_file(), old_time);

  LoadResult result;
  const auto lines = printed_lines([&] { result = f.store.load_settings(); });
  EXPECT_EQ(result.outcome, LoadOutcome::loaded);
  EXPECT_EQ(read_bytes(f.settings_file), bytes);
  EXPECT_EQ(fs::last_write_time(f.settings_file), old_time);
  EXPECT_EQ(json_field(f.store.map(), "Home", "sensitivity"), 7);
  EXPECT_EQ(result.choices, (ProfileChoices{{"Home"}, "Home"}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Attempting to load settings from: " + path_to_utf8(f.settings_file),
                       "Copying default settings from: " + path_to_utf8(f.store.default_file()),
                       "Default settings copied successfully", "Available settings: ['Home']",
                       "Set current setting to: Home", "Settings loaded successfully"}));
}

TEST(LoadSettings, AFileThatCannotBeUsedIsKeptWithABackupBesideIt) {
  struct Case {
    const char* name;
    std::string bytes;
    LoadOutcome outcome;
    const char* error_line;
  };
  // The outcome depends on where the load stops. Text that does not parse is invalid_json, which
  // takes in a leading byte-order mark and nesting past the depth limit (here 600 arrays inside
  // one object). Bytes that are not UTF-8 are failed: a lone 0xE9 opens a three-byte sequence that
  // the closing quote breaks off. So is sound JSON whose top level is not an object.
  const Case cases[] = {
      {"syntax error", "{\"Home\": {}", LoadOutcome::invalid_json,
       "Error decoding settings file: "},
      {"byte-order mark", "\xEF\xBB\xBF{\"Home\": {}}", LoadOutcome::invalid_json,
       "Error decoding settings file: "},
      {"too deep", "{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}",
       LoadOutcome::invalid_json, "Error decoding settings file: "},
      {"not UTF-8", "{\"Home\": {\"save_path\": \"caf\xE9\"}}", LoadOutcome::failed,
       "Error loading settings: "},
      {"top level array", "[{\"Home\": {}}]", LoadOutcome::failed, "Error loading settings: "},
      {"top level text", "\"Home\"", LoadOutcome::failed, "Error loading settings: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    write_bytes(f.settings_file, c.bytes);
    // Takes the first backup name beforehand, so the load has to pass it over and use
    // backup_name(file, 1) instead of replacing the older copy.
    write_bytes(f.store.backup_file(), "an older backup");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(f.settings_file, old_time);

    LoadResult result;
    const auto lines = printed_lines([&] { result = f.store.load_settings(); });
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_FALSE(result.choices);
    EXPECT_TRUE(f.store.map().empty());
    EXPECT_FALSE(f.store.last_selected());
    EXPECT_EQ(read_bytes(f.settings_file), c.bytes);
    EXPECT_EQ(fs::last_write_time(f.settings_file), old_time);
    // The earlier backup survives; this one takes the next name.
    EXPECT_EQ(read_bytes(f.store.backup_file()), "an older backup");
    const fs::path backup = backup_name(f.settings_file, 1);
    EXPECT_EQ(read_bytes(backup), c.bytes);
    EXPECT_EQ(fs::last_write_time(backup), old_time);
    // Only the start of the line is compared, as the rest carries the details of the particular
    // error.
    EXPECT_TRUE(has_line_starting(lines, c.error_line));
    EXPECT_TRUE(has_line_starting(lines, "Creating backup of corrupted settings file"));
    EXPECT_TRUE(has_line_starting(lines, "Backup created at: " + path_to_utf8(backup)));
    EXPECT_FALSE(has_line_starting(lines, "Settings loaded successfully"));
  }
}

// A failed load leaves an empty map, so the save that follows writes a file without the old
// content. The backup made by the load is then the one place where those bytes still exist, and it
// must match them exactly.
TEST(LoadSettings, AFailedLoadFollowedByASaveKeepsTheUnreadableFile) {
  Folders f;
  const std::string unreadable = "{\"Home\": {\"save_path\": \"\xFF\"}}";
  write_bytes(f.settings_file, unreadable);
  printed_lines([&] { f.store.load_settings(); });
  FormState form;
  printed_lines([&] {
    f.store.add_new_profile("Office", form);
    f.store.save_profile("Office", form, {1024, 768, 0, 0});
  });
  EXPECT_EQ(json_field(parse_settings_text(read_bytes(f.settings_file)), "__last_selected__"),
            "Office");
  EXPECT_EQ(read_bytes(f.store.backup_file()), unreadable);
}

// What holds no profile, or no name, is kept where it was and written back as it was read; it
// is not offered.
TEST(LoadSettings, TheHandEditedExampleGivesTheMapItNames) {
  Folders f;
  write_bytes(f.settings_file, R"({
    "__last_selected__": "Home",
    "Office!": {},
    "notes": "x",
    "Home": {},
    "//": {}
})");
  LoadResult result;
  printed_lines([&] { result = f.store.load_settings(); });
  EXPECT_EQ(keys_of(f.store.map()),
            (std::vector<std::string>{"__last_selected__", "Office", "notes", "Home", "//"}));
  EXPECT_EQ(result.choices, (ProfileChoices{{"Office", "Home"}, "Home"}));
  EXPECT_EQ(result.notice, std::nullopt);
  EXPECT_EQ(f.store.last_selected(), SettingsMap("Home"));
}

TEST(LoadSettings, NamesAreCleanedAndReservedKeysKept) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> keys;
    ProfileChoices choices;
    const char* current_line;
    const char* plain_write;             // the map written back as held
    std::vector<std::string> told = {};  // the lines of the notice about names that collide
  };
  const Case cases[] = {
      {"of two names that clean to one, the second is kept as it is, not offered, and told",
       R"({"Office!": {"sensitivity": 1}, "Home": {}, "Office?": {"sensitivity": 2}})",
       {"Office", "Home", "Office?"},
       {{"Office", "Home"}, "Office"},
       "Set current setting to first available: Office",
       "{\n    \"Office\": {\n        \"sensitivity\": 1\n    },\n    \"Home\": {},\n"
       "    \"Office?\": {\n        \"sensitivity\": 2\n    }\n}",
       {"\"Office?\" would become \"Office\", which another profile is named: it is kept in the "
        "file as it is, but not offered"}},
      {"a name that cleans to one that is clean already is never merged into it",
       R"({"Work.1": {"sensitivity": 1}, "Work1": {"sensitivity": 2}})",
       {"Work.1", "Work1"},
       {{"Work1"}, "Work1"},
       "Set current setting to first available: Work1",
       "{\n    \"Work.1\": {\n        \"sensitivity\": 1\n    },\n    \"Work1\": {\n"
       "        \"sensitivity\": 2\n    }\n}",
       {"\"Work.1\" would become \"Work1\", which another profile is named: it is kept in the "
        "file as it is, but not offered"}},
      {"a name given twice: both kept, the later used, and told",
       R"({"Home": {"sensitivity": 1}, "Home": {"sensitivity": 2}})",
       {"Home", "Home"},
       {{"Home"}, "Home"},
       "Set current setting to first available: Home",
       "{\n    \"Home\": {\n        \"sensitivity\": 1\n    },\n    \"Home\": {\n"
       "        \"sensitivity\": 2\n    }\n}",
       {"\"Home\" is given twice: the later one is used, the earlier one is kept in the file as "
        "it is"}},
      {"a name that cleans to a reserved key is not given to it",
       R"({"__x": 5, "!__x": {"sensitivity": 1}})",
       {"__x", "!__x"},
       {{"__x"}, "__x"},
       "Set current setting to first available: __x",
       "{\n    \"__x\": 5,\n    \"!__x\": {\n        \"sensitivity\": 1\n    }\n}",
       {"\"!__x\" would become \"__x\", which another profile is named: it is kept in the file "
        "as it is, but not offered"}},
      {"reserved keys stay, only some are offered",
       R"({"__x": 5, "__x__": {"a": [1]}, "Work/Home": {}, "!!!": {}, "notes": "s"})",
       {"__x", "__x__", "WorkHome", "!!!", "notes"},
       {{"__x", "WorkHome"}, "__x"},
       "Set current setting to first available: __x",
       "{\n    \"__x\": 5,\n    \"__x__\": {\n        \"a\": [\n            1\n        ]\n    },\n"
       "    \"WorkHome\": {},\n    \"!!!\": {},\n    \"notes\": \"s\"\n}"},
      {"a last selected name that names no profile",
       R"({"__last_selected__": "Gone", "Home": {}, "Office": {}})",
       {"__last_selected__", "Home", "Office"},
       {{"Home", "Office"}, "Home"},
       "Set current setting to first available: Home",
       nullptr},
      {"a last selected name that is not a text",
       R"({"__last_selected__": 3, "Home": {}})",
       {"__last_selected__", "Home"},
       {{"Home"}, "Home"},
       "Set current setting to first available: Home",
       nullptr},
      {"a last selected name that is a reserved key",
       R"({"__last_selected__": "__window_x__", "__window_x__": 4, "Home": {}})",
       {"__last_selected__", "__window_x__", "Home"},
       {{"Home"}, "Home"},
       "Set current setting to first available: Home",
       nullptr},
      {"no profiles",
       R"({"__window_x__": 4, "notes": []})",
       {"__window_x__", "notes"},
       {{}, ""},
       "No user settings found",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    write_bytes(f.settings_file, c.file);
    LoadResult result;
    const auto lines = printed_lines([&] { result = f.store.load_settings(); });
    EXPECT_EQ(result.outcome, LoadOutcome::loaded);
    EXPECT_EQ(keys_of(f.store.map()), c.keys);
    EXPECT_EQ(result.choices, c.choices);
    EXPECT_TRUE(has_line_starting(lines, c.current_line));
    EXPECT_EQ(lines.back(), "Settings loaded successfully");
    if (c.told.empty()) {
      EXPECT_EQ(result.notice, std::nullopt);
    } else {
      ASSERT_TRUE(result.notice);
      for (const std::string& line : c.told) {
        EXPECT_NE(result.notice->find("\n- " + line), std::string::npos) << *result.notice;
        EXPECT_TRUE(has_line_starting(lines, "Settings file: " + line));
      }
    }
    if (c.plain_write) {
      f.store.write_plain();
      EXPECT_EQ(read_bytes(f.settings_file), c.plain_write);
    }
  }
}

// The first of two members of one name is in the file only: before the file is first written,
// it is copied to a backup.
TEST(LoadSettings, ANameGivenTwiceIsBackedUpBeforeTheFileIsWritten) {
  Folders f;
  const std::string twice = R"({"Home": {"sensitivity": 1}, "Home": {"sensitivity": 2}})";
  write_bytes(f.settings_file, twice);
  printed_lines([&] { f.store.load_settings(); });
  printed_lines([&] { f.store.write_full("Home"); });
  EXPECT_EQ(read_bytes(f.store.backup_file()), twice);
  printed_lines([&] { f.store.write_full("Home"); });
  EXPECT_FALSE(fs::exists(backup_name(f.settings_file, 1))) << "backed up more than once";
}

TEST(LoadSettings, ListsProfilesInFileOrder) {
  Folders f;
  write_bytes(f.settings_file, R"({"__last_selected__": "Office", "Home": {}, "Office": {}})");
  std::vector<std::string> lines = printed_lines([&] { f.store.load_settings(); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Attempting to load settings from: " + path_to_utf8(f.settings_file),
                       "Available settings: ['Home', 'Office']", "Set current setting to: Office",
                       "Settings loaded successfully"}));
}

// The second file does not parse, so anything found in the map or as last selected afterwards
// could only be left over from the first load.
TEST(LoadSettings, ASecondLoadStartsFromAnEmptyMap) {
  Folders f;
  write_bytes(f.settings_file, R"({"__last_selected__": "Home", "Home": {}})");
  printed_lines([&] { f.store.load_settings(); });
  write_bytes(f.settings_file, "{oops");
  printed_lines([&] { f.store.load_settings(); });
  EXPECT_TRUE(f.store.map().empty());
  EXPECT_FALSE(f.store.last_selected());
}

// Every document of the JSON parsing test suite, as a settings file: the load never crashes;
// it either loads an object or keeps the file with a backup; what it loads writes back.
TEST(LoadSettings, SurvivesTheJsonParsingTestSuite) {
  // The suite lives beside the clone; QMRK_JSON_TEST_SUITE names another place.
  const char* elsewhere = std::getenv("QMRK_JSON_TEST_SUITE");
  const fs::path suite =
      (elsewhere ? path_from_utf8(elsewhere)
                 : fs::path(QMRK_SOURCE_DIR) / ".." / "shared" / "json-test-suite") /
      "test_parsing";
  if (!fs::is_directory(suite)) {
    // CI always has the suite beside its clone: there a missing suite is a broken set-up,
    // not a reason to pass.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") {
      FAIL() << "no JSON test suite at " << suite.lexically_normal()
             << " (CI=true; clone it beside the repository as shared/json-test-suite, or set "
                "QMRK_JSON_TEST_SUITE to its folder)";
    }
    GTEST_SKIP() << "no JSON test suite at " << suite.lexically_normal();
  }
  int documents = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    Folders f;
    const std::string bytes = read_bytes(entry.path());
    write_bytes(f.settings_file, bytes);
    LoadResult result;
    printed_lines([&] { result = f.store.load_settings(); });
    ++documents;
    if (result.outcome == LoadOutcome::loaded) {
      EXPECT_FALSE(name.starts_with("n_"));
      // write_full also sets the last selected name and the window scale, so both keys are taken
      // out on each side before the maps are compared; the rest must come back equal.
      printed_lines([&] { f.store.write_full("x"); });
      SettingsMap written = parse_settings_text(read_bytes(f.settings_file));
      written.erase("__last_selected__");
      written.erase("__window_scale__");
      SettingsMap held = f.store.map();
      held.erase("__last_selected__");
      held.erase("__window_scale__");
      EXPECT_EQ(written, held);
    } else {
      ASSERT_TRUE(result.outcome == LoadOutcome::invalid_json ||
                  result.outcome == LoadOutcome::failed);
      // Names beginning with y_ mark documents a parser must accept. Such a document may still
      // fail here if its top level is no object, so a failure counts as wrong only when the first
      // byte after the blanks is '{'. The npos test comes first, so that a document of blanks is
      // never indexed.
      EXPECT_FALSE(name.starts_with("y_") &&
                   bytes.find_first_not_of(" \t\r\n") != std::string::npos &&
                   bytes[bytes.find_first_not_of(" \t\r\n")] == '{');
      EXPECT_TRUE(f.store.map().empty());
      EXPECT_EQ(read_bytes(f.settings_file), bytes);
      EXPECT_EQ(read_bytes(f.store.backup_file()), bytes);
    }
  }
  // Without this count an empty or partly fetched suite folder would pass, as the loop would have
  // little or nothing to check.
  EXPECT_GT(documents, 300);
}

}  // namespace
}  // namespace qmrk
