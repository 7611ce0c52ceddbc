#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

namespace qmrk::test {

// A CA file that holds up whoever reads it: a named pipe in its place. The HTTP client reads
// the CA file once its connection is made, before the TLS handshake, so an update check given
// this file stops inside its connection to the server until the test lets it go on. Nothing
// the check does can end that wait early, which makes "the check is still in the network"
// a fact the test knows rather than a time it guesses.
class CaGate {
 public:
  explicit CaGate(const std::string& real_ca_file) {
    std::ifstream in(real_ca_file, std::ios::binary);
    ca_text_.assign(std::istreambuf_iterator<char>(in), {});
    char dir[] = "/tmp/qmrk-ca-gate-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("cannot make a folder for the gate");
    dir_ = dir;
    path_ = dir_ + "/ca.pem";
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make the gate");
    // A reader that went away must not end the test with SIGPIPE on release().
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~CaGate() {
    if (writer_ < 0) wait_for_reader(std::chrono::milliseconds(0));  // one that came late
    release();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  CaGate(const CaGate&) = delete;
  CaGate& operator=(const CaGate&) = delete;

  const std::string& path() const { return path_; }

  // Waits until a reader has opened the file: from then on it waits inside its read until
  // release(). False when none came within the patience.
  bool wait_for_reader(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (writer_ < 0) {
      // Without a reader a writer's non-blocking open fails with ENXIO.
      writer_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer_ >= 0) break;
      if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Hands the reader the real CA file and lets it go on; nothing when no reader came.
  void release() {
    if (writer_ < 0) return;
    fcntl(writer_, F_SETFL, fcntl(writer_, F_GETFL) & ~O_NONBLOCK);
    const char* data = ca_text_.data();
    std::size_t left = ca_text_.size();
    while (left > 0) {
      const ssize_t written = write(writer_, data, left);
      if (written <= 0) break;  // the reader is gone
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    close(writer_);
    writer_ = -1;
  }

 private:
  std::string ca_text_;
  std::string dir_;
  std::string path_;
  int writer_ = -1;
};

}  // namespace qmrk::test
