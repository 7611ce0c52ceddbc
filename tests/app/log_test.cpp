// The log: console and sinks, the rotating log file and the run's log file.
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/error_report.h"
#include "core/log_file.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
using namespace qmrk;
using qmrk::testing::LogCapture;

namespace {

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("qmrk-log-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::vector<std::string> file_lines(const fs::path& file) {
    // Binary mode keeps the bytes as they are. A last line without a newline is returned too, so a
    // half-written line would be seen.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The text of a line of the file, after its time stamp and level.
  static std::string text_of(const std::string& line) {
    // The whole line has to match, so "2025-01-01 10:00:00.000 INFO an earlier run" gives "an
    // earlier run". A line of another form comes back marked as malformed, which makes the
    // comparison in the calling test fail and show the line. The expression is static because
    // building one for each line is slow.
    static const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [A-Z]+ (.*))");
    std::smatch match;
    return std::regex_match(line, match, form) ? match[1].str() : "(malformed) " + line;
  }
  static std::vector<std::string> texts_of(const fs::path& file) {
    std::vector<std::string> texts;
    for (const std::string& line : file_lines(file)) texts.push_back(text_of(line));
    return texts;
  }

  // The checks of the run's log file, in a process that has not opened one yet.
  void run_log_file_checks();

  fs::path folder_;
};

// Stamps the line with the present moment. Tests that care about the stamp, or want one stamp for
// several lines, build their records themselves.
LogRecord record(LogLevel level, std::string_view text) {
  return {std::chrono::system_clock::now(), level, text, false};
}

TEST(Log, EverySinkGetsEveryLineWithItsLevel) {
  LogCapture first;
  std::vector<LogCapture::Line> seen_by_second;
  {
    // The inner scope ends this sink's life before the last line is printed, so it sees five lines
    // and the first sink six. Its records are copied out before the scope closes.
    LogCapture second;
    print_line("Started capture");
    log_debug("* Connected");
    log_warning("Warning: Cannot write to data directory: no");
    log_error("Error in capture loop: gone");
    log_error_stream("Error creating setting: not a number");
    seen_by_second = second.records();
  }
  print_line("after the second sink went");

  const std::vector<LogCapture::Line> seen = first.records();
  ASSERT_EQ(seen.size(), 6u);
  ASSERT_EQ(seen_by_second.size(), 5u);
  // Level and error stream flag for each line, in the order logged. The two error calls differ in
  // the flag alone.
  const std::vector<std::pair<LogLevel, bool>> expected = {
      {LogLevel::info, false},  {LogLevel::debug, false}, {LogLevel::warning, false},
      {LogLevel::error, false}, {LogLevel::error, true},  {LogLevel::info, false}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].level, expected[i].first) << seen[i].text;
    EXPECT_EQ(seen[i].error_stream, expected[i].second) << seen[i].text;
    if (i < seen_by_second.size()) {
      EXPECT_EQ(seen_by_second[i].text, seen[i].text);
    }
  }
  EXPECT_EQ(first.text(/*error_stream=*/true), "Error creating setting: not a number\n");
  EXPECT_EQ(level_name(LogLevel::warning), "WARNING");
}

// Traced: "one" reaches the capture, then the failing sink throws and is dropped, and the reason
// goes out as a line of its own. That line and "two" no longer reach the dropped sink, so its
// count stays at 1.
TEST(Log, ASinkThatFailsIsDroppedAndTheOthersHearWhy) {
  struct Failing final : LogSink {
    int calls = 0;
    void write(const LogRecord&) override {
      ++calls;
      throw std::runtime_error("disk full");
    }
  } failing;
  LogCapture capture;
  add_log_sink(failing);
  print_line("one");
  print_line("two");
  // The sink has been dropped by now, so removing it again must do no harm. The call stays because
  // the sink is a local object that must not remain registered after the test.
  remove_log_sink(failing);
  EXPECT_EQ(failing.calls, 1);
  EXPECT_EQ(capture.text(), "one\nError writing the log: disk full\ntwo\n");
}

TEST(Log, LinesLoggedTogetherReachEverySinkAndTheConsoleAsSingleLinesWould) {
  const std::vector<std::string> block = {"", "Change Detection Metrics:", "Changed pixels: 0"};
  struct Failing final : LogSink {
    void write(const LogRecord&) override { throw std::runtime_error("disk full"); }
  } failing;
  LogCapture first;
  // The order of registration matters: the failing sink stands between two captures, so the test
  // shows that a throw in the middle costs the sink behind it nothing.
  add_log_sink(failing);
  LogCapture last;
  ::testing::internal::CaptureStdout();
  log_lines(LogLevel::info, block);
  const std::string console = ::testing::internal::GetCapturedStdout();
  remove_log_sink(failing);
  // The block's empty first line gives the leading newline. The report of the failure follows the
  // whole block instead of cutting into it.
  EXPECT_EQ(console,
            "\nChange Detection Metrics:\nChanged pixels: 0\nError writing the log: disk full\n");
  for (const LogCapture* capture : {&first, &last}) {
    EXPECT_EQ(capture->text(), console) << "the sink after the failing one has the block too";
    // Three lines of the block and one report of the failed sink.
    ASSERT_EQ(capture->records().size(), 4u);
    EXPECT_EQ(capture->records()[1].level, LogLevel::info);
  }
}

// The two prefixes differ on purpose: the first goes before the exception's text in the log, the
// second before the same text in the box. A warning or information box fails the test.
TEST(Log, AnErrorReportIsOneLineAndOneBox) {
  struct Recorder final : Dialogs {
    std::vector<std::pair<std::string, std::string>> errors;
    void error(const std::string& title, const std::string& text) override {
      errors.emplace_back(title, text);
    }
    void warning(const std::string&, const std::string&) override { ADD_FAILURE(); }
    void information(const std::string&, const std::string&) override { ADD_FAILURE(); }
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  } dialogs;
  LogCapture capture;
  report_error(dialogs, "Error saving setting: ", "Failed to save setting: ",
               std::runtime_error("read-only folder"));
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].text, "Error saving setting: read-only folder");
  EXPECT_EQ(capture.records()[0].level, LogLevel::error);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0], (std::pair<std::string, std::string>{
                                   "Error", "Failed to save setting: read-only folder"}));
}

TEST_F(LogFolder, TheFileStaysSmallByStartingAfreshAndKeepingOnePrevious) {
  const fs::path path = folder_ / "qmrk.log";
  // A line takes about 48 bytes: 23 for the stamp, 6 for level and blanks, 18 for the text and one
  // newline. Eight lines fit in 400 bytes, so 40 lines make the file start afresh several times.
  constexpr std::uintmax_t kMax = 400;
  std::vector<std::string> written;
  {
    RotatingLogFile file(path, kMax);
    for (int i = 0; i < 40; ++i) {
      written.push_back("line " + std::to_string(i) + " of the run");
      file.write(record(i % 2 == 0 ? LogLevel::info : LogLevel::error, written.back()));
      // Checked after each write while the file is still open, so the limit has to hold at the
      // very write that starts a new file, and the bytes must have reached the disk by then.
      EXPECT_LE(fs::file_size(path), kMax) << i;
      // There is no previous file until the first fresh start.
      if (fs::exists(file.previous_path())) {
        EXPECT_LE(fs::file_size(file.previous_path()), kMax);
      }
    }
  }
  // The two files hold the latest lines, in order, with nothing lost at the seam.
  std::vector<std::string> kept = texts_of(folder_ / "qmrk.log.1");
  const std::vector<std::string> current = texts_of(path);
  ASSERT_FALSE(kept.empty());
  ASSERT_FALSE(current.empty());
  kept.insert(kept.end(), current.begin(), current.end());
  // Older lines are dropped with older files, so the test takes as many from the end of what was
  // written as were kept. A line lost or doubled at the seam would shift the two lists against
  // each other.
  const std::vector<std::string> latest(written.end() - static_cast<std::ptrdiff_t>(kept.size()),
                                        written.end());
  EXPECT_EQ(kept, latest);
  const std::vector<std::string> raw = file_lines(path);
  EXPECT_NE(raw.back().find(" ERROR line 39 of the run"), std::string::npos) << raw.back();
  // Exactly the current and one previous file; a third would mean that old files pile up.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(LogFolder, ABlockOfLinesIsWrittenWholeAndTheFileStartsAfreshBetweenTwoOfItsLines) {
  const fs::path path = folder_ / "qmrk.log";
  // The first three lines take 43, 44 and 43 bytes, 130 together. The fourth would make 174, so it
  // opens the new file, and the block is split three to two.
  RotatingLogFile file(path, 150);
  const auto now = std::chrono::system_clock::now();
  const std::vector<std::string> texts = {"first of five", "second of five", "third of five",
                                          "fourth of five", "fifth of five"};
  std::vector<LogRecord> block;
  for (const std::string& text : texts) block.push_back({now, LogLevel::info, text, false});
  file.write_all(block);
  EXPECT_LE(fs::file_size(path), 150u);
  EXPECT_LE(fs::file_size(file.previous_path()), 150u);
  std::vector<std::string> written = texts_of(file.previous_path());
  const std::vector<std::string> current = texts_of(path);
  written.insert(written.end(), current.begin(), current.end());
  EXPECT_EQ(written, texts);
}

// The records' own times are the file's clock: an hour of passes is a loop, not an hour.
TEST_F(LogFolder, ARepeatingBlockIsKeptWhenItReadsOtherwiseOrOnceAMinuteAndOtherLinesAlways) {
  const fs::path path = folder_ / "qmrk.log";
  RotatingLogFile file(path);
  const auto start = std::chrono::system_clock::now();
  std::vector<std::string> block_texts(3);
  std::vector<LogRecord> block(3);
  const auto write_block = [&](std::chrono::seconds at, std::string_view reading) {
    block_texts = {"Metrics:", "Time since last capture: " + std::to_string(at.count()) + "s",
                   std::string(reading)};
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = {start + at, LogLevel::info, block_texts[i], false, true, i == 1};
    }
    file.write_all(block);
  };
  using std::chrono::seconds;
  for (int second = 0; second < 60; ++second) write_block(seconds(second), "Changed: 0");
  file.write({start + seconds(30), LogLevel::error, "Error in capture loop: gone", false});
  write_block(seconds(60), "Changed: 0");   // a minute after the one kept
  write_block(seconds(61), "Changed: 12");  // reads otherwise
  write_block(seconds(62), "Changed: 12");
  write_block(seconds(5), "Changed: 12");  // the wall clock set back
  EXPECT_EQ(texts_of(path),
            (std::vector<std::string>{"Metrics:", "Time since last capture: 0s", "Changed: 0",
                                      "Error in capture loop: gone",
                                      "Metrics:", "Time since last capture: 60s", "Changed: 0",
                                      "Metrics:", "Time since last capture: 61s", "Changed: 12",
                                      "Metrics:", "Time since last capture: 5s", "Changed: 12"}));
}

TEST_F(LogFolder, TheToolkitsWarningsReachTheLogFile) {
  const fs::path path = folder_ / "qmrk.log";
  RotatingLogFile file(path);
  add_log_sink(file);
  route_toolkit_messages_to_log();
  qWarning("QWidget::setMinimumSize: (test/QWidget) Negative sizes (-1,-1) are not possible");
  qInstallMessageHandler(nullptr);
  remove_log_sink(file);
  const std::vector<std::string> lines = file_lines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" WARNING Qt: QWidget::setMinimumSize: (test/QWidget) Negative sizes"),
            std::string::npos)
      << lines[0];
}

// Each line's time stamp is its own millisecond in local time, however many lines share a
// second, across the seconds and before the epoch.
TEST_F(LogFolder, EveryLineIsStampedWithItsLocalTimeToTheMillisecond) {
  const fs::path path = folder_ / "qmrk.log";
  // Integer division cuts the time down to a whole second, so that today + 999 still lies in that
  // second and today + 1000 begins the next.
  const std::int64_t today = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count() /
                             1000 * 1000;
  // The moments jump forwards, backwards and across a day, so a stamp kept from the line before
  // would show. The negative ones test rounding: -1 belongs to the second before the epoch with
  // .999, where division towards zero would give second 0 and a remainder of -1.
  const std::int64_t moments[] = {
      today, today + 1, today + 999, today + 1000, today + 1999, today + 86400000, -1,
      -1000, -1001,     0,           today + 1001};
  {
    RotatingLogFile file(path);
    for (const std::int64_t ms : moments) {
      file.write({std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)),
                  LogLevel::info, "at " + std::to_string(ms), false});
    }
  }
  const std::vector<std::string> lines = file_lines(path);
  ASSERT_EQ(lines.size(), std::size(moments));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Qt works out the expected stamp separately, in the local time zone.
    const std::string expected = QDateTime::fromMSecsSinceEpoch(moments[i])
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                     .toStdString();
    EXPECT_EQ(lines[i], expected + " INFO at " + std::to_string(moments[i]));
  }
}

// An earlier run's file is continued, and what it holds counts toward the limit: run after run
// the file never grows past it.
TEST_F(LogFolder, AnExistingFileIsContinuedAndCountsTowardTheLimit) {
  const fs::path path = folder_ / "qmrk.log";
  std::ofstream(path, std::ios::binary) << "2025-01-01 10:00:00.000 INFO an earlier run\n";
  RotatingLogFile(path).write(record(LogLevel::info, "this run"));
  EXPECT_EQ(texts_of(path), (std::vector<std::string>{"an earlier run", "this run"}));

  constexpr std::uintmax_t kMax = 300;
  for (int run = 0; run < 6; ++run) {
    RotatingLogFile file(path, kMax);
    file.write(record(LogLevel::info, "run " + std::to_string(run) + std::string(60, '.')));
    EXPECT_LE(fs::file_size(path), kMax) << "after run " << run;
  }
  EXPECT_LE(fs::file_size(folder_ / "qmrk.log.1"), kMax);
  EXPECT_EQ(texts_of(path).back(), "run 5" + std::string(60, '.'));
}

TEST_F(LogFolder, OnlyARegularFileIsWritten) {
  const fs::path outside = folder_ / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, folder_ / "link.log");
  fs::create_directory(folder_ / "folder.log");
  // Opening a pipe for writing normally blocks until someone reads from it, so a plain open would
  // hang the test here instead of failing it.
  ASSERT_EQ(mkfifo((folder_ / "pipe.log").c_str(), 0600), 0);
  for (const char* name : {"link.log", "folder.log", "pipe.log"}) {
    EXPECT_THROW(RotatingLogFile(folder_ / name), std::runtime_error) << name;
  }
  // Nor is a link renamed over at the seam: the previous file's place holds a link.
  fs::create_symlink(outside, folder_ / "small.log.1");
  RotatingLogFile small(folder_ / "small.log", 60);
  // With its stamp and level this line takes 69 bytes, more than the limit of 60, and still has to
  // be accepted into the empty file. The next line then forces the fresh start, where the link is
  // in the way.
  small.write(record(LogLevel::info, "a first line that nearly fills the file"));
  EXPECT_THROW(small.write(record(LogLevel::info, "a second line past the limit")),
               std::runtime_error);
  // The link's target must be unchanged after all these attempts.
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

// One process has one log file, so the failure and the success are one test, in this order.
// It runs in a process of its own, started afresh for it, so it sees a run that has not opened
// its log file yet whatever ran before it in this binary (shuffled, repeated or filtered).
TEST_F(LogFolder, TheRunsLogFileHoldsTheWholeRunAndItsPathIsPrinted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        run_log_file_checks();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

void LogFolder::run_log_file_checks() {
  ASSERT_EQ(log_file_path(), std::nullopt) << "a process started for this test has no log file";
  fs::create_directories(folder_ / "taken" / "qmrk.log");
  {
    LogCapture capture;
    open_log_file(folder_ / "taken");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind("Error opening log file: ", 0), 0u) << capture.text();
    EXPECT_EQ(log_file_path(), std::nullopt);
  }

  print_line("printed before the file was opened");
  LogCapture capture;
  open_log_file(folder_);
  const fs::path path = folder_ / "qmrk.log";
  EXPECT_EQ(log_file_path(), path);
  EXPECT_EQ(capture.text(), "Log file: " + path.string() + "\n");
  log_error("Error in capture loop: gone");
  open_log_file(folder_ / "elsewhere");  // a second call changes nothing
  EXPECT_EQ(log_file_path(), path);
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));

  const std::vector<std::string> lines = file_lines(path);
  const std::vector<std::string> texts = texts_of(path);
  // The lines of the run before the file existed are in it too, first.
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[texts.size() - 3], "printed before the file was opened");
  EXPECT_EQ(texts[texts.size() - 2], "Log file: " + path.string());
  EXPECT_EQ(texts.back(), "Error in capture loop: gone");
  EXPECT_NE(lines.back().find(" ERROR Error in capture loop: gone"), std::string::npos);
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& text) {
                           return text.rfind("Error opening log file: ", 0) == 0;
                         }),
            texts.end());
  fs::remove_all(folder_ / "taken");
}

}  // namespace
