#include <string>

#include "platform/termination_requests.h"

namespace qmrk::platform {
namespace {

// The Windows build is a GUI program without a console, so no console control event (Ctrl+C,
// the console's close) can reach it; the end of the user's session comes as a window message,
// which the toolkit turns into its session-end request, answered by saving.
class NoRequests final : public TerminationRequests {
 public:
  int descriptor() const override { return -1; }
  std::string take() override { return {}; }
};

}  // namespace

TerminationRequests& termination_requests() {
  static NoRequests requests;
  return requests;
}

}  // namespace qmrk::platform
