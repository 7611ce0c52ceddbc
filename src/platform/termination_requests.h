#pragma once

#include <string>

namespace qmrk::platform {

// Requests from outside to end the program that it must answer by closing as the window's
// close does (saving first): on Unix the signals SIGTERM, SIGINT (Ctrl+C in the terminal) and
// SIGHUP. Once installed, each request makes descriptor() readable; the program's event loop
// watches it and calls take(). A second request that comes before the program took the first
// one's answer to its end ends the process at once, with 128 + the signal's number: the files
// the program writes are replaced whole, so none is left cut short.
class TerminationRequests {
 public:
  virtual ~TerminationRequests() = default;
  // A descriptor that becomes readable when a request came; -1 where requests do not come
  // this way.
  virtual int descriptor() const = 0;
  // The name of the request that came ("SIGTERM"), empty when none is waiting.
  virtual std::string take() = 0;
};

// Installs the handlers for the whole process (once; later calls return the same requests).
TerminationRequests& termination_requests();

}  // namespace qmrk::platform
