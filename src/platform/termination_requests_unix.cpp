#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>

#include "platform/termination_requests.h"

namespace qmrk::platform {
namespace {

// Written by the handler, read by the event loop: the self-pipe.
int pipe_ends[2] = {-1, -1};
volatile std::sig_atomic_t requests_seen = 0;

extern "C" void on_termination_signal(int signal_number) {
  // The first asks for the close; a second one means the user will not wait for it.
  if (requests_seen > 0) _exit(128 + signal_number);
  requests_seen = 1;
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t ignored = ::write(pipe_ends[1], &byte, 1);
  errno = saved_errno;
}

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

class SignalRequests final : public TerminationRequests {
 public:
  SignalRequests() {
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::runtime_error("cannot make the pipe for the ending signals");
    }
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      ::sigaction(signal_number, &action, nullptr);
    }
  }
  int descriptor() const override { return pipe_ends[0]; }
  std::string take() override {
    unsigned char byte = 0;
    if (::read(pipe_ends[0], &byte, 1) != 1) return {};
    return signal_name(byte);
  }
};

}  // namespace

TerminationRequests& termination_requests() {
  static SignalRequests requests;
  return requests;
}

}  // namespace qmrk::platform
