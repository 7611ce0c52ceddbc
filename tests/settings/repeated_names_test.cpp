// A hand-edited settings.json that gives one name to two members of an object: the program uses
// the later member, as it always did, keeps the earlier one where it was, writes both back as they
// were read, and says once which name was given twice.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/form_state.h"
#include "settings/profile_record.h"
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
using testing::members_named;
using testing::printed_lines;
using testing::read_bytes;
using testing::write_bytes;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RepeatedNames, EveryMemberIsKeptInItsPlaceAndTheLastIsTheOneFound) {
  const SettingsMap value = parse_settings_text(R"({"a": 1, "b": 2, "a": 3})");
  EXPECT_EQ(value["a"], 3);
  EXPECT_EQ(written_form(value), "{\n    \"a\": 1,\n    \"b\": 2,\n    \"a\": 3\n}");
}

TEST(RepeatedNames, TheParseSaysWhereANameIsGivenMoreThanOnce) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<RepeatedName> repeated;
  };
  const Case cases[] = {
      {"at the top level",
       R"({"Home": {}, "Work": {}, "Home": {"sensitivity": 2}})",
       {{{}, "Home", 2}}},
      {"in a profile",
       R"({"Home": {"sensitivity": 1, "save_path": "x", "sensitivity": 2}})",
       {{{"Home"}, "sensitivity", 2}}},
      {"in a profile's shortcut",
       R"({"Home": {"manual_capture_shortcut": {"key": "A", "ctrl": true, "key": "B"}}})",
       {{{"Home", "manual_capture_shortcut"}, "key", 2}}},
      {"three times", R"({"a": 1, "a": 2, "a": 3})", {{{}, "a", 3}}},
      {"in an object in a list", R"({"x": [0, {"k": 1, "k": 2}]})", {{{"x", "item 2"}, "k", 2}}},
      {"in the order of the second member",
       R"({"a": 1, "b": 1, "b": 2, "a": 2})",
       {{{}, "b", 2}, {{}, "a", 2}}},
      {"one name in two objects is no repeat", R"({"Home": {"k": 1}, "Work": {"k": 1}})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedSettings parsed = parse_settings_document(c.text);
    EXPECT_EQ(parsed.repeated, c.repeated);
    EXPECT_EQ(parsed.repeated_count, c.repeated.size());
    // Written and read again, the text is the same document, repeats and all.
    const ParsedSettings again = parse_settings_document(written_form(parsed.value));
    EXPECT_EQ(again.value, parsed.value);
    EXPECT_EQ(again.repeated, c.repeated);
  }
}

// At the top level, in a profile, in its shortcut: the later member is used at start-up, the
// user is told once, the file is copied to a backup before it is first written, and a save after
// the load writes the earlier member back as it was, in its place, with the saved one after it.
TEST(RepeatedNames, ASaveAfterTheLoadKeepsBothMembersAndTheLaterIsStillUsed) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> holder;  // where the name is given twice
    const char* member;
    const char* earlier;  // the earlier member, as it must come back
    const char* told;
    int sensitivity;  // what the form shows, before and after the save
    const char* key;
  };
  const Case cases[] = {
      {"at the top level",
       R"({"Home": {"sensitivity": 1, "comment": "first"}, "Work": {},
           "Home": {"sensitivity": 2}})",
       {},
       "Home",
       R"({"sensitivity": 1, "comment": "first"})",
       "\"Home\" is given twice: the later one is used, the earlier one is kept in the file as it "
       "is",
       2,
       "C"},
      {"in a profile",
       R"({"Home": {"sensitivity": 1, "save_path": "x", "sensitivity": 2}, "Work": {}})",
       {"Home"},
       "sensitivity",
       "1",
       "\"sensitivity\" is given twice in \"Home\": the later one is used, the earlier one is kept "
       "in the file as it is",
       2,
       "C"},
      {"in a profile's shortcut",
       R"({"Home": {"manual_capture_shortcut": {"key": "A", "alt": false, "key": "B"}},
           "Work": {}})",
       {"Home", "manual_capture_shortcut"},
       "key",
       R"("A")",
       "\"key\" is given twice in \"manual_capture_shortcut\" of \"Home\": the later one is used, "
       "the earlier one is kept in the file as it is",
       50,
       "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SettingsFolders f;
    write_bytes(f.settings_file, c.file);
    LoadResult result;
    const auto lines = printed_lines([&] { result = f.store.load_settings(); });
    ASSERT_EQ(result.outcome, LoadOutcome::loaded);
    EXPECT_EQ(result.choices, (ProfileChoices{{"Home", "Work"}, "Home"}));
    ASSERT_TRUE(result.notice);
    EXPECT_EQ(occurrences(*result.notice, c.told), 1u) << *result.notice;
    EXPECT_TRUE(has_line_starting(lines, std::string("Settings file: ") + c.told));

    FormState form;
    apply_last_selected_profile(f.store.record("Home"), form);
    EXPECT_EQ(form.sensitivity(), c.sensitivity);
    EXPECT_EQ(form.key_var.get(), c.key);
    printed_lines([&] { f.store.save_profile("Home", form, {1024, 768, 0, 0}); });
    EXPECT_EQ(read_bytes(f.store.backup_file()), c.file);

    const ParsedSettings saved = parse_settings_file_text(read_bytes(f.settings_file));
    SettingsMap holder = saved.value;
    for (const std::string& name : c.holder) holder = json_field(holder, name);
    const std::vector<SettingsMap> copies = members_named(holder, c.member);
    ASSERT_EQ(copies.size(), 2u) << written_form(saved.value);
    EXPECT_EQ(copies.front(), SettingsMap::parse(c.earlier));
    EXPECT_EQ(saved.repeated, (std::vector<RepeatedName>{{c.holder, c.member, 2}}));

    // The next start uses what was saved, and is told again: the file still names it twice.
    SettingsStore next(f.settings_file, f.app);
    printed_lines([&] { result = next.load_settings(); });
    ASSERT_TRUE(result.notice);
    EXPECT_EQ(occurrences(*result.notice, c.told), 1u);
    FormState restored;
    apply_last_selected_profile(next.record("Home"), restored);
    EXPECT_EQ(restored.sensitivity(), c.sensitivity);
    EXPECT_EQ(restored.key_var.get(), c.key);
    // Saving again in that run writes the same and makes no second backup, nor does a later run
    // (the file is the program's own now): backups must not pile up at every start.
    const std::string once = read_bytes(f.settings_file);
    printed_lines([&] { f.store.save_profile("Home", form, {1024, 768, 0, 0}); });
    EXPECT_EQ(read_bytes(f.settings_file), once);
    printed_lines([&] { next.save_profile("Home", restored, {1024, 768, 0, 0}); });
    EXPECT_EQ(read_bytes(f.settings_file), once);
    EXPECT_FALSE(fs::exists(backup_name(f.settings_file, 1)));
  }
}

// Deleting the profile removes the member used; the earlier one of that name is then the
// profile, as the file written by the deletion reads at the next start.
TEST(RepeatedNames, DeletingAProfileGivenTwiceLeavesTheEarlierOne) {
  testing::SettingsFolders f;
  write_bytes(f.settings_file,
              R"({"Home": {"sensitivity": 1}, "Work": {}, "Home": {"sensitivity": 2}})");
  printed_lines([&] { f.store.load_settings(); });
  f.store.remove("Home");
  EXPECT_EQ(f.store.profile_names(), (std::vector<std::string>{"Home", "Work"}));
  EXPECT_EQ(f.store.record("Home")["sensitivity"], 1);
  printed_lines([&] { f.store.write_plain(); });
  EXPECT_EQ(read_bytes(f.settings_file),
            "{\n    \"Home\": {\n        \"sensitivity\": 1\n    },\n    \"Work\": {}\n}");
}

// The saved record follows the program's order, not the file's: an earlier member of a name
// still goes before the one used, or it would be used at the next start. A member the program
// leaves out at its default takes its earlier members with it, for the same reason.
TEST(RepeatedNames, TheSavedRecordKeepsTheEarlierMemberBeforeTheOneUsed) {
  struct Case {
    const char* name;
    const char* stored;
    const char* member;
    std::vector<SettingsMap> saved;  // the members of that name after the save, in order
  };
  const Case cases[] = {
      {"a member the program writes, given twice around one written later",
       R"({"auto_close": true, "sensitivity": 1, "save_path": "x", "sensitivity": 2})",
       "sensitivity",
       {1, 50}},
      {"a member the program does not know, likewise",
       R"({"auto_close": true, "comment": "a", "save_path": "x", "comment": "b"})",
       "comment",
       {"a", "b"}},
      {"three members of one name",
       R"({"comment": 1, "comment": 2, "comment": 3})",
       "comment",
       {1, 2, 3}},
      {"a member left out at its default",
       R"({"pixel_tolerance": 5, "pixel_tolerance": 30})",
       "pixel_tolerance",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsMap stored = parse_settings_text(c.stored);
    FormState form;
    const SettingsMap merged =
        merged_profile_record(stored, build_profile_record(form, {1024, 768, 0, 0}));
    const SettingsMap read_back = parse_settings_text(written_form(merged));
    EXPECT_EQ(members_named(read_back, c.member), c.saved) << written_form(merged);
    if (!c.saved.empty()) {
      EXPECT_EQ(read_back[c.member], c.saved.back());
    }
  }
}

// A hostile file: thousands of members of one name, at the top level and in a profile, and
// thousands of names given twice. The load is one pass; it and the save finish (the suite's time
// limit catches a pass per repeat), the box names the first few and counts the rest, and the
// save keeps every member.
TEST(RepeatedNames, ThousandsOfRepeatsLoadAndSaveWithEveryMemberKept) {
  constexpr int kCopies = 20000;
  std::string file = "{";
  for (int i = 0; i < kCopies; ++i)
    file += "\"Home\": {\"sensitivity\": " + std::to_string(i % 100 + 1) + "}, ";
  file += "\"Work\": {";
  for (int i = 0; i < kCopies; ++i) file += "\"comment\": " + std::to_string(i) + ", ";
  file += "\"sensitivity\": 7}, ";
  for (int i = 0; i < kCopies; ++i) {
    const std::string name = "\"n" + std::to_string(i) + "\"";
    file += name + ": 0, " + name + ": 1, ";
  }
  file += "\"__last_selected__\": \"Work\"}";
  testing::SettingsFolders f;
  write_bytes(f.settings_file, file);

  LoadResult result;
  printed_lines([&] { result = f.store.load_settings(); });
  ASSERT_EQ(result.outcome, LoadOutcome::loaded);
  EXPECT_EQ(result.choices, (ProfileChoices{{"Home", "Work"}, "Work"}));
  EXPECT_EQ(f.store.record("Home")["sensitivity"], (kCopies - 1) % 100 + 1);
  EXPECT_EQ(f.store.record("Work")["comment"], kCopies - 1);
  ASSERT_TRUE(result.notice);
  const std::size_t repeated_names = 2 + kCopies;
  EXPECT_NE(result.notice->find("\"Home\" is given " + std::to_string(kCopies) + " times"),
            std::string::npos);
  EXPECT_NE(result.notice->find("\"comment\" is given " + std::to_string(kCopies) +
                                " times in "
                                "\"Work\""),
            std::string::npos);
  EXPECT_NE(result.notice->find("- and " + std::to_string(repeated_names - kMaxDescribedRepeats) +
                                " more"),
            std::string::npos);
  EXPECT_LT(result.notice->size(), 4000u);

  FormState form;
  apply_last_selected_profile(f.store.record("Work"), form);
  printed_lines([&] { f.store.save_profile("Work", form, {1024, 768, 0, 0}); });
  const ParsedSettings saved = parse_settings_file_text(read_bytes(f.settings_file));
  EXPECT_EQ(saved.repeated_count, repeated_names);
  EXPECT_EQ(members_named(saved.value, "Home").size(), static_cast<std::size_t>(kCopies));
  EXPECT_EQ(members_named(json_field(saved.value, "Work"), "comment").size(),
            static_cast<std::size_t>(kCopies));
  EXPECT_EQ(json_field(saved.value, "Work", "sensitivity"), 7);
  EXPECT_EQ(read_bytes(f.store.backup_file()), file);
}

}  // namespace
}  // namespace qmrk
