// The autostart entry of XDG desktops in a configuration folder of the test's own: what the
// program writes is read back by GLib's launcher (`gio launch`, the desktop entry parser of
// GNOME and of most other desktops), which starts a program that writes down the arguments it
// was given, and by desktop-file-validate.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/session_start.h"

namespace qmrk::platform {
namespace {

namespace fs = std::filesystem;

const SessionStartEntry kEntry{"com.example.qmrk", "QMRK"};

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ToolRun {
  int exit_code;
  std::string output;
};

ToolRun run_tool(const QString& program, const QStringList& arguments,
                 const QStringList& environment) {
  QProcess tool;
  tool.setEnvironment(environment);
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(program, arguments);
  if (!tool.waitForFinished(60000)) return {-1, "did not end"};
  return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
          tool.readAll().toStdString()};
}

class XdgSessionStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / "qmrk-session-start";
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path config() const { return dir_ / "config"; }
  fs::path entry_file() const { return config() / "autostart" / "com.example.qmrk.desktop"; }

  // A program at `path` that writes the arguments it was started with, each ended by a NUL.
  void make_argument_printer(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n"
                           "printf '%s\\0' \"$@\" > \"$QMRK_ARGUMENTS.part\"\n"
                           "mv \"$QMRK_ARGUMENTS.part\" \"$QMRK_ARGUMENTS\"\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  // The arguments GLib's launcher starts the entry's program with.
  std::vector<std::string> launched_arguments() {
    const fs::path out = dir_ / "arguments";
    fs::remove(out);
    QStringList environment;
    environment << "PATH=/usr/bin:/bin" << ("HOME=" + QString::fromStdString(dir_ / "home"))
                << ("QMRK_ARGUMENTS=" + QString::fromStdString(out.string()));
    const ToolRun launch =
        run_tool("gio", {"launch", QString::fromStdString(entry_file())}, environment);
    EXPECT_EQ(launch.exit_code, 0) << launch.output;
    if (launch.exit_code != 0) return {};
    // gio has started the program when it ends; the program may not have written yet.
    QElapsedTimer waited;
    waited.start();
    while (!fs::exists(out) && waited.elapsed() < 60000) QThread::msleep(10);
    std::vector<std::string> arguments;
    std::istringstream text(text_of(out));
    for (std::string argument; std::getline(text, argument, '\0');) arguments.push_back(argument);
    return arguments;
  }

  std::string validated() {
    const ToolRun check = run_tool("desktop-file-validate", {QString::fromStdString(entry_file())},
                                   {"PATH=/usr/bin:/bin"});
    return check.exit_code == 0 && check.output.empty() ? "valid" : check.output;
  }

  fs::path dir_;
};

TEST_F(XdgSessionStart, NamesOfEveryKindReachTheProgramAsTheSameArguments) {
  const std::vector<std::string> profiles{"Work",
                                          "two  words",
                                          "a \"quoted\" name",
                                          "100% %U %% %f",
                                          "$HOME $(id) `id`",
                                          "back\\slash \\\\ \\s \\n",
                                          "ends in \\",
                                          "'single' ~ # ; & | < > * ? ( )",
                                          "=equals=",
                                          "",
                                          "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"};
  const std::vector<fs::path> programs{dir_ / "bin" / "qmrk",
                                       dir_ / "a b" / "$x \"q\" \\ 'y' (z)" / "qmrk"};
  for (const fs::path& program : programs) {
    make_argument_printer(program);
    for (const std::string& profile : profiles) {
      SCOPED_TRACE(program.string() + " with " + profile);
      const std::vector<std::string> command{program.string(), "--start", profile, "--minimized"};
      write_session_start(kEntry, command);
      EXPECT_EQ(validated(), "valid");
      EXPECT_EQ(read_session_start(kEntry), command);
      EXPECT_EQ(launched_arguments(), std::vector<std::string>(command.begin() + 1, command.end()));
    }
  }
  EXPECT_EQ(text_of(entry_file()).rfind("[Desktop Entry]\nType=Application\nName=QMRK\n", 0), 0u);
  EXPECT_EQ(fs::status(entry_file()).permissions() & fs::perms::others_write, fs::perms::none);
  EXPECT_TRUE(remove_session_start(kEntry));
  EXPECT_FALSE(fs::exists(entry_file()));
  EXPECT_EQ(read_session_start(kEntry), std::nullopt);
  EXPECT_FALSE(remove_session_start(kEntry));
}

TEST_F(XdgSessionStart, TheFolderFollowsXdgConfigHomeAndElseHome) {
  const std::vector<std::string> command{"/usr/bin/qmrk", "--start", "Work", "--minimized"};
  struct Case {
    const char* value;  // none: unset
    fs::path expected;
  };
  const std::string absolute = (dir_ / "config").string();
  const Case cases[] = {{nullptr, dir_ / "home" / ".config"},
                        {"", dir_ / "home" / ".config"},
                        {"relative/config", dir_ / "home" / ".config"},
                        {absolute.c_str(), dir_ / "config"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", c.value, 1);
    }
    const fs::path file = c.expected / "autostart" / "com.example.qmrk.desktop";
    EXPECT_EQ(session_start_place(kEntry), file.string());
    write_session_start(kEntry, command);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(remove_session_start(kEntry));
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(XdgSessionStart, ALinkOrAFolderAtTheEntrysPlaceIsLeftAlone) {
  fs::create_directories(entry_file().parent_path());
  const fs::path target = dir_ / "dotfiles" / "qmrk.desktop";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/mine\n";
  const std::string kept = text_of(target);
  fs::create_symlink(target, entry_file());
  const std::vector<std::string> command{"/usr/bin/qmrk", "--start", "Work", "--minimized"};
  for (const auto& [what, action] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"write", [&] { write_session_start(kEntry, command); }},
           {"remove", [&] { remove_session_start(kEntry); }},
           {"read", [&] { read_session_start(kEntry); }}}) {
    SCOPED_TRACE(what);
    try {
      action();
      ADD_FAILURE() << "went through the link";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()),
                entry_file().string() + " is a link: QMRK leaves it alone");
    }
    EXPECT_TRUE(fs::is_symlink(entry_file()));
    EXPECT_EQ(text_of(target), kept);
  }
  fs::remove(entry_file());
  fs::create_directory(entry_file());
  EXPECT_THROW(write_session_start(kEntry, command), std::runtime_error);
  EXPECT_THROW(remove_session_start(kEntry), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(entry_file()));
}

TEST_F(XdgSessionStart, ACommandTheEntryCannotHoldIsRefusedAndTheOldEntryStays) {
  const std::vector<std::string> kept{"/usr/bin/qmrk", "--start", "Work", "--minimized"};
  write_session_start(kEntry, kept);
  const std::string before = text_of(entry_file());
  const std::vector<std::vector<std::string>> refused{{"/usr/bin/qmrk", "--start", "line\nbreak"},
                                                      {"/usr/bin/qmrk", "--start", "tab\there"},
                                                      {"/usr/bin/qmrk", "--start", "bad \xff"},
                                                      {"/usr/bin/qm\x1brk"},
                                                      {"/opt/100% qmrk/qmrk", "--start", "Work"},
                                                      {""},
                                                      {}};
  for (const auto& command : refused) {
    EXPECT_THROW(write_session_start(kEntry, command), SessionStartRefused);
    EXPECT_EQ(text_of(entry_file()), before);
  }
}

TEST_F(XdgSessionStart, AnEntryWrittenElsewhereIsReadAsTheDesktopReadsIt) {
  fs::create_directories(entry_file().parent_path());
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> command;  // none: the desktop starts nothing
  };
  const Case cases[] = {
      {"# written by hand\n[Desktop Entry]\nName=QMRK\nExec = /opt/qmrk/qmrk --start\\sHome %U\n"
       "[Desktop Action x]\nExec=/usr/bin/other\n",
       std::vector<std::string>{"/opt/qmrk/qmrk", "--start", "Home"}},
      {"[Desktop Entry]\nExec=\"/opt/my qmrk/qmrk\" --start \"50%% \\\\\\\\ \\\\$x\"\n",
       std::vector<std::string>{"/opt/my qmrk/qmrk", "--start", "50% \\ $x"}},
      {"[Desktop Entry]\nExec=/usr/bin/qmrk --start Work\nHidden=true\n", std::nullopt},
      {"[Desktop Entry]\nExec=/usr/bin/qmrk\nX-GNOME-Autostart-enabled=false\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(entry_file()) << c.text;
    EXPECT_EQ(read_session_start(kEntry), c.command);
  }
  for (const std::string& broken :
       {std::string("not an entry\n"), std::string("[Desktop Entry]\nName=QMRK\n"),
        std::string("[Desktop Entry]\nExec=/usr/bin/qmrk \"open\n"),
        std::string("[Desktop Entry]\nExec=/usr/bin/qmrk a|b\n")}) {
    SCOPED_TRACE(broken);
    std::ofstream(entry_file()) << broken;
    try {
      read_session_start(kEntry);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind(entry_file().string() + ": ", 0), 0u)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace qmrk::platform
