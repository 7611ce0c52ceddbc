#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qmrk::test {

// The local servers of tests/update/https_fixture.py, started for the life of this object:
// an HTTPS server with a certificate for 127.0.0.1, one whose certificate names another host,
// a plain HTTP server and a port that accepts connections and never speaks. The certificates
// come from a test CA made at start, whose file ca_file() names.
class LocalServers {
 public:
  LocalServers();
  ~LocalServers();
  LocalServers(const LocalServers&) = delete;
  LocalServers& operator=(const LocalServers&) = delete;

  std::string https_url(std::string_view path) const;
  std::string other_name_url(std::string_view path) const;
  std::string http_url(std::string_view path) const;
  std::string tcp_silent_url() const;
  const std::string& ca_file() const { return ca_file_; }

  // Connections open on all servers now: accepted and not yet closed by either side.
  int open_connections() const { return ask("open"); }
  // HTTP requests the servers have read so far.
  int requests() const { return ask("requests"); }

  // The path that answers with the status and body given (and pad blanks after the body).
  static std::string answer_path(int status, std::string_view body, int pad = 0);
  // The path that redirects (302) to the address given.
  static std::string redirect_path(std::string_view to);

 private:
  std::string workdir_;
  int https_port_ = 0;
  int other_name_port_ = 0;
  int http_port_ = 0;
  int tcp_silent_port_ = 0;
  std::string ca_file_;
  int ask(const char* question) const;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
};

}  // namespace qmrk::test
