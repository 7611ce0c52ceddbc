#include "platform/compositor_windows.h"

namespace qmrk::platform {

// The toolkit knows where the system places its windows.
std::unique_ptr<CompositorWindows> compositor_windows() { return nullptr; }

}  // namespace qmrk::platform
