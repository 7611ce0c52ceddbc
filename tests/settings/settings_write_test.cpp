#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>

#include "core/form_state.h"
#include "crash_payload.h"
#include "settings/profile_record.h"
#include "settings/settings_store.h"
#include "settings/settings_text.h"
#include "settings/window_state.h"
#include "settings_fixture.h"
#include "support/json_field.h"
#include "support/small_disk.h"

extern char** environ;

namespace qmrk {
namespace {

namespace fs = std::filesystem;
using testing::core_application;
using testing::json_field;
using testing::printed_lines;
using testing::read_bytes;
using testing::write_bytes;

constexpr const char* kWorkedExample = R"({
    "__last_selected__": "Office",
    "__window_scale__": 1.1,
    "__window_x__": 448,
    "__window_y__": 156,
    "__window_width__": 1024,
    "__window_height__": 768,
    "__window_geometry__": "1024x768+448+156",
    "Office": {
        "save_path": "D:\\Captures\\Office",
        "screenshot_area": "200,133,600,400",
        "monitor_area": "250,150,550,380",
        "sensitivity": 50,
        "min_interval": 1.0,
        "auto_stop_enabled": false,
        "auto_stop_minutes": 60.0,
        "auto_close": false,
        "intermittent_seconds": 5.0,
        "intermittent_minutes": 10.0,
        "window_x": 448,
        "window_y": 156,
        "window_width": 1024,
        "window_height": 768,
        "manual_capture_shortcut": {
            "ctrl": true,
            "alt": true,
            "shift": true,
            "key": "C"
        }
    }
})";

// Members are built in declaration order and each one needs those above it: the folder, then the
// path in it, then the store on that path. Moving store up would hand it a path not yet
// constructed.
struct Folder {
  testing::TempFolder temp;
  fs::path settings_file = temp.path() / "settings.json";
  SettingsStore store{settings_file, temp.path() / "app"};
};

TEST(SettingsWrite, AFirstRunComesOutAsTheWorkedExample) {
  Folder f;
  printed_lines([&] { f.store.load_settings(); });
  // Loading with no file present creates one that holds an empty object.
  ASSERT_EQ(read_bytes(f.settings_file), "{}");

  printed_lines([&] {
    double scale_factor = 1.0;
    record_window_geometry(f.store.map(), "1024x768+448+156", scale_factor);
    // The step from 1.0 by 0.1 lies within the range, so the optional holds 1.1 and may be
    // dereferenced unchecked.
    scale_factor = *next_window_scale(scale_factor, 0.1);
    record_window_scale(f.store.map(), scale_factor);

    FormState form;
    form.save_path_var.set("D:\\Captures\\Office");
    form.screenshot_area_var.set("200,133,600,400");
    form.monitor_area_var.set("250,150,550,380");
    f.store.add_new_profile("Office", form);
    // record_window_geometry stores the scale it is given as well, so it must get the stepped 1.1
    // here; passing 1.0 would undo the line that recorded the new scale.
    record_window_geometry(f.store.map(), "1024x768+448+156", scale_factor);
    // The braces give width, height, x, y, in that order: 1024 and 768 become window_width and
    // window_height, 448 and 156 become window_x and window_y.
    f.store.save_profile("Office", form, {1024, 768, 448, 156});
  });
  EXPECT_EQ(read_bytes(f.settings_file), kWorkedExample);

  // The next start reads the same eight keys back, in the same order.
  SettingsStore next(f.settings_file, f.temp.path() / "app");
  LoadResult result;
  const auto lines = printed_lines([&] { result = next.load_settings(); });
  EXPECT_EQ(testing::keys_of(next.map()),
            (std::vector<std::string>{"__last_selected__", "__window_scale__", "__window_x__",
                                      "__window_y__", "__window_width__", "__window_height__",
                                      "__window_geometry__", "Office"}));
  EXPECT_EQ(result.choices, (ProfileChoices{{"Office"}, "Office"}));
  EXPECT_TRUE(testing::has_line_starting(lines, "Available settings: ['Office']"));
  EXPECT_TRUE(testing::has_line_starting(lines, "Set current setting to: Office"));
  // Writing the loaded map back gives identical bytes, so loading neither reorders keys nor
  // changes how a number such as 60.0 is written.
  next.write_plain();
  EXPECT_EQ(read_bytes(f.settings_file), kWorkedExample);
}

TEST(SettingsWrite, ASavePathWithABackslashAndAnAccentReadsBack) {
  Folder f;
  FormState form;
  const std::string path = "C:\\Users\\Ren\xC3\xA9\\Captures";
  form.save_path_var.set(path);
  printed_lines([&] { f.store.save_profile("Home", form, {1024, 768, 0, 0}); });
  const std::string text = read_bytes(f.settings_file);
  EXPECT_NE(text.find(R"("save_path": "C:\\Users\\Ren\u00e9\\Captures")"), std::string::npos)
      << text;
  // The set is printable ASCII plus tab, line feed and carriage return, so finding nothing outside
  // it shows that no raw UTF-8 byte reached the file.
  EXPECT_EQ(text.find_first_not_of("\t\n\r !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRST"
                                   "UVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"),
            std::string::npos);
  EXPECT_NE(text.back(), '\n');

  SettingsStore next(f.settings_file, f.temp.path());
  printed_lines([&] { next.load_settings(); });
  EXPECT_EQ(json_field(next.map(), "Home", "save_path"), path);
}

TEST(SettingsWrite, TheFullWriteNamesTheProfileBeingSavedFirst) {
  Folder f;
  // Both window keys that write_full moves to the front start out further back here. The other
  // keys must keep their relative order: __window_x__, Home, Office.
  write_bytes(
      f.settings_file,
      R"({"__window_x__": 3, "__last_selected__": "Home", "Home": {}, "__window_scale__": 1.5,)"
      R"( "Office": {}})");
  printed_lines([&] { f.store.load_settings(); });
  f.store.write_full("Office");
  EXPECT_EQ(read_bytes(f.settings_file),
            "{\n    \"__last_selected__\": \"Office\",\n    \"__window_scale__\": 1.5,\n"
            "    \"__window_x__\": 3,\n    \"Home\": {},\n    \"Office\": {}\n}");
  // The map keeps the name the file had; the plain write writes it as held.
  f.store.remove("Office");
  f.store.write_plain();
  EXPECT_EQ(read_bytes(f.settings_file),
            "{\n    \"__window_x__\": 3,\n    \"__last_selected__\": \"Home\",\n    \"Home\": {},\n"
            "    \"__window_scale__\": 1.5\n}");
}

TEST(SettingsWrite, TheFullWriteGivesADefaultScale) {
  Folder f;
  // Nothing was loaded or recorded, so the map is empty and the written scale of 1.0 comes from
  // write_full itself.
  f.store.write_full("");
  EXPECT_EQ(read_bytes(f.settings_file),
            "{\n    \"__last_selected__\": \"\",\n    \"__window_scale__\": 1.0\n}");
}

TEST(SettingsWrite, AFailedWriteThrowsAndLeavesTheOldFile) {
  Folder f;
  write_bytes(f.settings_file, "{\"old\": {}}");
  // JSON has no form for infinity, so the write must fail while producing the text, before it
  // touches the file.
  f.store.map()["__window_scale__"] = std::numeric_limits<double>::infinity();
  EXPECT_THROW(f.store.write_full("x"), std::invalid_argument);
  EXPECT_EQ(read_bytes(f.settings_file), "{\"old\": {}}");

  // A folder where the file should be cannot be replaced.
  Folder g;
  fs::create_directories(g.settings_file);
  try {
    g.store.write_plain();
    ADD_FAILURE() << "wrote over a folder";
  } catch (const std::runtime_error& error) {
    // The error must name the path, so that whoever reads the message knows which file could not
    // be written.
    EXPECT_NE(std::string(error.what()).find(path_to_utf8(g.settings_file)), std::string::npos)
        << error.what();
  }
}

TEST(SettingsWrite, AFullDiskLeavesTheOldFile) {
  core_application();
  Folder f;
  const std::string old_bytes = written_form(testing::crash_test_map(0));
  write_bytes(f.settings_file, old_bytes);
  QProcess child;
  // In this mode the child ignores SIGXFSZ, so crossing 4096 bytes makes the write fail with an
  // error instead of ending the process. It exits 0 only if write_full threw, and 1 if the write
  // went through.
  child.start(QMRK_SETTINGS_WRITER_CHILD,
              {"limited", QString::fromStdString(path_to_utf8(f.settings_file)), "4096"});
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  EXPECT_NE(child.readAllStandardOutput().toStdString().find(path_to_utf8(f.settings_file)),
            std::string::npos);
  EXPECT_EQ(read_bytes(f.settings_file), old_bytes);
}

// What the program does not use, inside a profile or beside the profiles, survives a save where
// it was and as it was; the members it leaves out at their defaults go when they are defaults.
TEST(SettingsWrite, MembersTheProgramDoesNotKnowSurviveTheSave) {
  testing::SettingsFolders f;
  write_bytes(f.settings_file, R"({
    "comment": "kept beside the profiles",
    "Work": {
        "comment": "first",
        "save_path": "/old",
        "added_by_a_later_version": {"x": [1, 2]},
        "sensitivity": 40,
        "manual_capture_shortcut": {"ctrl": true, "note": "mine", "key": "K"},
        "ignore_areas": ["1,1,2,2"],
        "pixel_tolerance": 30
    },
    "notes": [1, "two"]
})");
  printed_lines([&] { f.store.load_settings(); });
  FormState form;
  form.save_path_var.set("/new");
  printed_lines([&] { f.store.save_profile("Work", form, {1024, 768, 0, 0}); });
  const SettingsMap file = parse_settings_text(read_bytes(f.settings_file));
  EXPECT_EQ(testing::keys_of(file),
            (std::vector<std::string>{"__last_selected__", "__window_scale__", "comment", "Work",
                                      "notes"}));
  EXPECT_EQ(file["notes"], SettingsMap::parse(R"([1, "two"])"));
  const std::vector<std::string> work = testing::keys_of(file["Work"]);
  ASSERT_GE(work.size(), 4u);
  EXPECT_EQ(work[0], "comment");
  EXPECT_EQ(work[1], "save_path");
  EXPECT_EQ(work[2], "added_by_a_later_version");
  EXPECT_EQ(file["Work"]["added_by_a_later_version"], SettingsMap::parse(R"({"x": [1, 2]})"));
  EXPECT_EQ(file["Work"]["save_path"], "/new");
  EXPECT_FALSE(file["Work"].contains("ignore_areas")) << "the form has none now";
  EXPECT_FALSE(file["Work"].contains("pixel_tolerance")) << "the form has the default now";
  EXPECT_EQ(testing::keys_of(file["Work"]["manual_capture_shortcut"]),
            (std::vector<std::string>{"ctrl", "note", "alt", "shift", "key"}));
  EXPECT_EQ(file["Work"]["manual_capture_shortcut"]["note"], "mine");
}

// A settings file of the size people have (a few profiles: 1 to 16 kB), saved onto a disk with
// nothing or one page left: the save fails with the system's reason, the file keeps its old
// bytes to the last, no line says it was saved, and no temporary file is left behind.
TEST(SettingsWrite, ANearlyFullDiskFailsTheSaveAndKeepsEveryByte) {
  testing::TempFolder temp;
  testing::SmallDisk disk(temp.path() / "disk");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const fs::path file = disk.folder() / "settings.json";
  const FormState form;
  const WindowGeometry window{1024, 768, 448, 156};
  for (const std::size_t profiles : {std::size_t{4}, std::size_t{12}}) {
    for (const std::size_t left : {std::size_t{0}, std::size_t{4096}}) {
      SCOPED_TRACE(std::to_string(profiles) + " profiles, " + std::to_string(left) + " bytes free");
      fs::remove(disk.folder() / ".filler");
      SettingsStore store(file, temp.path() / "app");
      for (std::size_t i = 0; i < profiles; ++i) {
        store.map()["Profile " + std::to_string(i)] = build_profile_record(form, window);
      }
      store.write_full("Profile 0");
      const std::string before = read_bytes(file);
      // The next save is larger than the space left: one more profile, a longer folder each.
      for (auto& [name, record] : store.map().items()) {
        if (record.is_object()) record["save_path"] = std::string(1000, 'p');
      }
      ASSERT_GT(written_form(store.map()).size(), left);
      disk.fill_leaving(left);
      ASSERT_LE(disk.free_bytes(), left + 4096);
      FormState edited;
      edited.save_path_var.set("/home/me/Captures");
      std::string failure;
      const std::vector<std::string> printed = printed_lines([&] {
        try {
          store.save_profile("Profile 0", edited, window);
        } catch (const std::runtime_error& error) {
          failure = error.what();
        }
      });
      EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
      EXPECT_NE(failure.find(path_to_utf8(file)), std::string::npos) << failure;
      EXPECT_FALSE(testing::has_line_starting(printed, "Saved setting: "));
      EXPECT_EQ(read_bytes(file), before);
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(disk.folder())) {
        names.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(names.size(), 2u) << "left behind: " << ::testing::PrintToString(names);
    }
  }
}

// A writer that dies inside its write leaves the last complete write behind, never a mix or a
// stump: the child writes with the file size limited below the output's size and SIGXFSZ at
// its default, so the kernel ends it inside the write that crosses the limit.
TEST(SettingsWrite, AWriterKilledInsideItsWriteLeavesTheLastCompleteFile) {
  Folder f;
  const std::string before = written_form(testing::crash_test_map(0));
  const std::size_t size = written_form(testing::crash_test_map(1)).size();
  for (const char* kind : {"plain", "full"}) {
    // Each limit is below the size of round 1, from a stop at the very start to size - 1, where
    // only the last byte is too many.
    for (const std::size_t limit : {std::size_t{1}, std::size_t{4096}, size / 2, size - 1}) {
      SCOPED_TRACE(std::string(kind) + " write, file size limit " + std::to_string(limit));
      // Round 0 is put back before each run, so a damaged file from one combination cannot affect
      // the next.
      write_bytes(f.settings_file, before);
      const std::string file = path_to_utf8(f.settings_file);
      const std::string limit_text = std::to_string(limit);
      // The array must end in a null pointer. The named strings file and limit_text keep the
      // c_str() pointers valid until the child has been spawned.
      const char* argv[] = {QMRK_SETTINGS_WRITER_CHILD, "killed", file.c_str(),
                            limit_text.c_str(),         kind,     nullptr};
      pid_t child = -1;
      ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ),
                0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      // A normal exit fails here too: 0 would mean the write fitted under the limit, 4 that it
      // threw instead of being killed.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
          << "the writer did not die inside its write: status " << status;
      EXPECT_EQ(read_bytes(f.settings_file), before);
    }
  }
}

}  // namespace
}  // namespace qmrk
