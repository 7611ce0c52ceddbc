#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "local_servers.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "update/update_checker.h"

namespace qmrk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFailurePrefix = "Update check failed: ";

using qmrk::testing::LogCapture;
using qmrk::testing::wait_until;

struct Outcome {
  std::optional<UpdateInfo> newer;
  std::vector<std::string> lines;        // logged lines other than the client's trace
  std::vector<std::string> trace_lines;  // "* ", "> " and "< " lines of the exchange
  bool trace_is_debug = true;            // every trace line was logged at the debug level
  bool handed_over_on_this_thread = true;
};

void sort_lines(const LogCapture& logged, Outcome& outcome) {
  for (const LogCapture::Line& line : logged.records()) {
    const std::string start = line.text.substr(0, 2);
    const bool trace = start == "* " || start == "> " || start == "< ";
    (trace ? outcome.trace_lines : outcome.lines).push_back(line.text);
    if (trace && line.level != LogLevel::debug) outcome.trace_is_debug = false;
  }
}

int thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The servers are on this machine; a proxy from the environment must not be asked.
    setenv("no_proxy", "127.0.0.1", 1);
    initialize_http_diagnostics();
    application_ = new QCoreApplication(argc_, argv_);
    servers_ = new test::LocalServers();
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
    delete application_;
    application_ = nullptr;
  }

  // One check from start to finish, the event loop running meanwhile.
  static Outcome check(const std::string& url, std::optional<std::string> ca = std::nullopt) {
    Outcome outcome;
    LogCapture logged;
    {
      UpdateChecker checker(url, std::string(kDefaultDownloadUrl),
                            ca.value_or(servers_->ca_file()));
      bool finished = false;
      QObject::connect(&checker, &UpdateChecker::finished, [&] { finished = true; });
      checker.start([&outcome](UpdateInfo info) {
        outcome.newer = std::move(info);
        outcome.handed_over_on_this_thread = QThread::currentThread() == application_->thread();
      });
      EXPECT_TRUE(checker.running());
      EXPECT_TRUE(wait_until([&] { return finished; })) << url;
      EXPECT_FALSE(checker.running());
    }
    sort_lines(logged, outcome);
    return outcome;
  }

  static std::string answer_url(int status, const std::string& body, int pad = 0) {
    return servers_->https_url(test::LocalServers::answer_path(status, body, pad));
  }

  static void expect_one_failure_line(const Outcome& outcome, const std::string& url) {
    EXPECT_FALSE(outcome.newer) << url;
    ASSERT_EQ(outcome.lines.size(), 1u) << url;
    EXPECT_EQ(outcome.lines[0].rfind(kFailurePrefix, 0), 0u) << outcome.lines[0];
    EXPECT_GT(outcome.lines[0].size(), std::string(kFailurePrefix).size()) << "no description";
  }

  static test::LocalServers* servers_;
  static QCoreApplication* application_;
  static int argc_;
  static char name_[];
  static char* argv_[];
};

test::LocalServers* UpdateCheckTest::servers_ = nullptr;
QCoreApplication* UpdateCheckTest::application_ = nullptr;
int UpdateCheckTest::argc_ = 1;
char UpdateCheckTest::name_[] = "test_update_check";
char* UpdateCheckTest::argv_[] = {name_, nullptr};

TEST_F(UpdateCheckTest, NewerVersionIsHandedOverAsReceived) {
  const struct {
    const char* body;
    UpdateInfo info;
  } cases[] = {
      {R"({"version": "1.6.0"})", {"1.6.0", std::string(kDefaultDownloadUrl), ""}},
      {R"({"version": "v1.6.0", "release_notes": ""})",
       {"v1.6.0", std::string(kDefaultDownloadUrl), ""}},
      {R"({"version": "1.10.0", "download_url": "https://d.test/q.exe",
           "release_notes": "Faster change detection.", "channel": "stable"})",
       {"1.10.0", "https://d.test/q.exe", "Faster change detection."}},
  };
  for (const auto& c : cases) {
    const int threads_before = thread_count();
    const Outcome outcome = check(answer_url(200, c.body));
    EXPECT_EQ(outcome.newer, std::optional<UpdateInfo>(c.info)) << c.body;
    EXPECT_TRUE(outcome.lines.empty()) << outcome.lines.front();
    // Handed over by the event loop of the thread that owns the checker; no thread was started.
    EXPECT_TRUE(outcome.handed_over_on_this_thread);
    EXPECT_EQ(thread_count(), threads_before);
  }
}

TEST_F(UpdateCheckTest, TraceShowsTheRequestAndResponseLines) {
  const Outcome outcome = check(answer_url(200, R"({"version": "1.5.0"})"));
  const auto has_line_starting = [&](const std::string& start) {
    for (const std::string& line : outcome.trace_lines) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has_line_starting("> GET /answer?status=200&body="));
  EXPECT_TRUE(has_line_starting("> Host: 127.0.0.1:"));
  EXPECT_TRUE(has_line_starting("< HTTP/1.0 200 OK"));
  EXPECT_TRUE(has_line_starting("< Content-Length: "));
  EXPECT_TRUE(outcome.trace_is_debug);
}

TEST_F(UpdateCheckTest, TraceHidesProxyCredentials) {
  // The plain server stands in for a proxy from the environment; it refuses the tunnel.
  const std::string proxy = servers_->http_url("");
  setenv("https_proxy", ("http://quellmark:s3cret@" + proxy.substr(7)).c_str(), 1);
  unsetenv("no_proxy");
  const Outcome outcome = check(answer_url(200, R"({"version": "1.6.0"})"));
  unsetenv("https_proxy");
  setenv("no_proxy", "127.0.0.1", 1);
  expect_one_failure_line(outcome, "through the proxy");
  bool header_hidden = false;
  bool address_hidden = false;
  for (const std::string& line : outcome.trace_lines) {
    header_hidden = header_hidden || line == "> Proxy-Authorization: [hidden]";
    address_hidden = address_hidden || line.find("http://[hidden]@127.0.0.1:") != line.npos;
    EXPECT_EQ(line.find("cXVlbGxtYXJrOnMzY3JldA"), line.npos) << line;  // base64 of the pair
    EXPECT_EQ(line.find("s3cret"), line.npos) << line;
  }
  EXPECT_TRUE(header_hidden);
  EXPECT_TRUE(address_hidden);
}

TEST_F(UpdateCheckTest, NoNewerVersionOrStatusOtherThan200EndsQuietly) {
  const std::string newer = R"({"version": "1.6.0"})";
  const std::string urls[] = {
      answer_url(200, R"({"version": "1.5.0"})"),
      answer_url(200, R"({"version": "1.5"})"),
      answer_url(200, R"({"version": 1.6})"),
      answer_url(200, R"({"version": "1.6.0-beta"})"),
      answer_url(200, R"({"download_url": "https://d.test/q.exe"})"),
      answer_url(404, newer),
      answer_url(500, newer),
      // An ignored answer is not read, however large it is.
      answer_url(404, newer, 200000),
      servers_->https_url(test::LocalServers::redirect_path("/nowhere")),
  };
  for (const std::string& url : urls) {
    const Outcome outcome = check(url);
    EXPECT_FALSE(outcome.newer) << url;
    EXPECT_TRUE(outcome.lines.empty()) << url << ": " << outcome.lines.front();
  }
}

TEST_F(UpdateCheckTest, RedirectToHttpsIsFollowed) {
  const Outcome outcome = check(servers_->https_url(
      test::LocalServers::redirect_path(answer_url(200, R"({"version": "2"})"))));
  ASSERT_TRUE(outcome.newer);
  EXPECT_EQ(outcome.newer->version, "2");
}

TEST_F(UpdateCheckTest, EveryFailurePrintsOneLine) {
  const std::string newer = R"({"version": "1.6.0"})";
  const std::string to_http = servers_->http_url(test::LocalServers::answer_path(200, newer));
  const std::string redirect_to_http =
      servers_->https_url(test::LocalServers::redirect_path(to_http));
  const struct {
    std::string url;
    std::optional<std::string> ca;
    const char* description;  // empty: the client's own words
  } cases[] = {
      {answer_url(200, "[1, 2]"), {}, "the version document is a JSON array, not an object"},
      {answer_url(200, "<html>down</html>"), {}, ""},
      {answer_url(200, ""), {}, ""},
      // A body over the cap, announced and unannounced.
      {answer_url(200, newer, 70000), {}, "the answer is larger than 65536 bytes"},
      {servers_->https_url("/stream?size=70000"), {}, "the answer is larger than 65536 bytes"},
      // Only https, for the address itself and for every redirect.
      {to_http, {}, ""},
      {redirect_to_http, {}, ""},
      // The certificate names another host; or comes from an authority the system does not
      // trust.
      {servers_->other_name_url(test::LocalServers::answer_path(200, newer)), {}, ""},
      {answer_url(200, newer), std::string(), ""},
      // Nobody listens.
      {"https://127.0.0.1:1/qmrk-version.json", {}, ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = check(c.url, c.ca);
    expect_one_failure_line(outcome, c.url);
    if (*c.description != '\0' && outcome.lines.size() == 1) {
      EXPECT_EQ(outcome.lines[0], kFailurePrefix + std::string(c.description));
    }
  }
  // The refused redirect was not sent on: one request only, to the https server.
  const Outcome outcome = check(redirect_to_http);
  int requests = 0;
  for (const std::string& line : outcome.trace_lines) requests += line.rfind("> GET ", 0) == 0;
  EXPECT_EQ(requests, 1);
}

TEST_F(UpdateCheckTest, SilentServerFailsWithATimeOut) {
  // One accepts the connection and never starts TLS; the other never answers the request.
  // The client's own words say that a time limit ended the wait.
  const struct {
    std::string url;
    std::regex description;
  } cases[] = {
      {servers_->tcp_silent_url(), std::regex(R"(SSL connection timeout)")},
      {servers_->https_url("/silent"),
       std::regex(R"(Operation too slow\. Less than 1 bytes/sec transferred the last 5 seconds)")},
  };
  for (const auto& c : cases) {
    // The event loop goes on serving everything else meanwhile.
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
    ticking.start(50);
    const Outcome outcome = check(c.url);
    expect_one_failure_line(outcome, c.url);
    if (outcome.lines.size() == 1) {
      EXPECT_TRUE(std::regex_match(outcome.lines[0].substr(std::string(kFailurePrefix).size()),
                                   c.description))
          << outcome.lines[0];
    }
    EXPECT_GT(ticks, 10) << c.url;
  }
}

TEST_F(UpdateCheckTest, DestroyingTheCheckerDoesNotWaitForTheNetwork) {
  // One server has taken the connection and not begun TLS; the other has the request and
  // does not answer. The check is destroyed while it waits for them.
  const struct {
    std::string url;
    std::string waiting_after;  // in the trace line that shows the check waiting
  } cases[] = {
      {servers_->tcp_silent_url(), "(OUT), TLS handshake, Client hello"},
      {servers_->https_url("/silent"), "> GET /silent"},
  };
  for (const auto& c : cases) {
    LogCapture logged;
    bool called = false;
    bool finished = false;
    auto checker = std::make_unique<UpdateChecker>(c.url, std::string(kDefaultDownloadUrl),
                                                   servers_->ca_file());
    QObject::connect(checker.get(), &UpdateChecker::finished, [&] { finished = true; });
    checker->start([&called](UpdateInfo) { called = true; });
    ASSERT_TRUE(wait_until([&] {
      for (const std::string& line : logged.lines()) {
        if (line.find(c.waiting_after) != std::string::npos) return true;
      }
      return false;
    })) << c.url
        << "\n"
        << logged.text();
    // The destructor waits for nothing: a call posted just before it has not run when it
    // returns, so it did not turn the event loop to let the transfer go on.
    bool posted_call_ran = false;
    QTimer::singleShot(0, [&posted_call_ran] { posted_call_ran = true; });
    checker.reset();
    EXPECT_FALSE(posted_call_ran) << c.url << ": the destructor waited in the event loop";
    // It let go of the connection: the server sees it closed, long before its silence would
    // have ended the check.
    EXPECT_TRUE(wait_until([] { return servers_->open_connections() == 0; })) << c.url;
    // Whatever was still queued for the check runs now, and none of it reaches anything.
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Outcome outcome;
    sort_lines(logged, outcome);
    EXPECT_FALSE(called) << c.url;
    EXPECT_FALSE(finished) << c.url;
    EXPECT_TRUE(outcome.lines.empty()) << c.url << ": " << outcome.lines.front();
  }
}

TEST_F(UpdateCheckTest, ProcessEndsCleanlyWhileTheCheckStillWaits) {
  const std::string log = ::testing::TempDir() + "update_exit_probe.log";
  const auto run_probe = [&](const std::string& url, const char* mode, int milliseconds) {
    const std::string command = std::string(QMRK_EXIT_PROBE) + " '" + url + "' '" +
                                servers_->ca_file() + "' " + mode + " " +
                                std::to_string(milliseconds) + " > /dev/null 2> " + log;
    const int status = std::system(command.c_str());
    std::ifstream file(log);
    const std::string errors((std::istreambuf_iterator<char>(file)), {});
    ASSERT_TRUE(WIFEXITED(status)) << url << " " << mode << "\n" << errors;
    EXPECT_EQ(WEXITSTATUS(status), 0) << url << " " << mode << "\n" << errors;
    EXPECT_EQ(errors.find("Sanitizer"), errors.npos) << errors;
  };
  for (const char* mode : {"destroy", "static"}) {
    run_probe(servers_->tcp_silent_url(), mode, 700);
    run_probe(servers_->https_url("/silent"), mode, 700);
    // The process ends while the answer is coming in, a little at a time.
    for (int milliseconds = 300; milliseconds < 400; milliseconds += 20) {
      run_probe(servers_->https_url("/trickle"), mode, milliseconds);
    }
  }
}

}  // namespace
}  // namespace qmrk
