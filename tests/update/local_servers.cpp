/*
 * Runs a Python script that provides the local servers and talks to it over two pipes: questions
 * go to its standard input, answers come back as lines on its standard output. The constructor
 * blocks until the script's first line, a JSON object with the ports and the CA file, so the URL
 * builders work as soon as the object exists. The destructor closes the pipes, waits for the
 * script to end and then removes its folder.
 */
#include "local_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

extern char** environ;

namespace qmrk::test {
namespace {

std::string percent_encoded(std::string_view text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Where char is signed, a byte above 127 would be negative and index outside hex; as unsigned,
    // the UTF-8 bytes of é give %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 15];
    }
  }
  return encoded;
}

// The next line the fixture prints, waiting at most 60 s for it (certificates are made first).
std::string read_line(int fd) {
  std::string line;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) throw std::runtime_error("the local servers did not answer");
    char c = 0;
    // One byte at a time, so nothing after the line break is taken from the pipe and lost to the
    // next call.
    if (read(fd, &c, 1) != 1) throw std::runtime_error("the local servers ended");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

LocalServers::LocalServers() {
  char workdir[] = "/tmp/qmrk-update-test-XXXXXX";
  if (mkdtemp(workdir) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  workdir_ = workdir;

  int to_child[2];
  int from_child[2];
  // The copies made by dup2 as 0 and 1 survive the exec, the original ends do not. A child that
  // kept to_child[1] would hold its own input open and never see it end.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make pipes");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  const std::string script = QMRK_SOURCE_DIR "/tests/update/https_fixture.py";
  std::string python = "python3";
  char* argv[] = {python.data(), const_cast<char*>(script.c_str()), workdir, nullptr};
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  // With this end still open here, a script that died would not show as end of file in read_line.
  close(from_child[1]);
  stdin_fd_ = to_child[1];
  if (spawned != 0) {
    close(from_child[0]);
    throw std::runtime_error("cannot start python3");
  }
  stdout_fd_ = from_child[0];
  const std::string line = read_line(stdout_fd_);
  const nlohmann::json ports = nlohmann::json::parse(line);
  https_port_ = ports.at("https").get<int>();
  other_name_port_ = ports.at("other_name").get<int>();
  http_port_ = ports.at("http").get<int>();
  tcp_silent_port_ = ports.at("tcp_silent").get<int>();
  ca_file_ = ports.at("ca").get<std::string>();
}

LocalServers::~LocalServers() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the fixture ends when its input closes
  if (stdout_fd_ >= 0) close(stdout_fd_);
  // Blocks until the script has ended, so the folder is not removed under it.
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(workdir_, ignored);
}

// Each question takes one line of reply; one left unread would answer the next question.
int LocalServers::ask(const char* question) const {
  const std::string line = std::string(question) + "\n";
  if (write(stdin_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("the local servers do not listen any more");
  }
  return std::stoi(read_line(stdout_fd_));
}

std::string LocalServers::https_url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(https_port_) + std::string(path);
}

std::string LocalServers::other_name_url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(other_name_port_) + std::string(path);
}

std::string LocalServers::http_url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(path);
}

std::string LocalServers::tcp_silent_url() const {
  return "https://127.0.0.1:" + std::to_string(tcp_silent_port_) + "/qmrk-version.json";
}

// For 200, "a b" and 0 this gives /answer?status=200&body=a%20b&pad=0.
std::string LocalServers::answer_path(int status, std::string_view body, int pad) {
  return "/answer?status=" + std::to_string(status) + "&body=" + percent_encoded(body) +
         "&pad=" + std::to_string(pad);
}

}  // namespace qmrk::test

namespace qmrk::test {

// Encoding keeps the target's own query inside `to`: /a?b=1 becomes %2Fa%3Fb%3D1.
std::string LocalServers::redirect_path(std::string_view to) {
  return "/redirect?to=" + percent_encoded(to);
}

}  // namespace qmrk::test
