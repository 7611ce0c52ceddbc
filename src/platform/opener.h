#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qmrk::platform {

// An opener that was started and runs on its own: asked now and then, without ever waiting,
// whether it has ended and how.
class OpenerRun {
 public:
  virtual ~OpenerRun() = default;
  // None while the opener runs. Once it has ended: an empty text when it did its work, else
  // the reason it failed ("xdg-open ended with exit status 3: ...").
  virtual std::optional<std::string> finished() = 0;
};

// Opens a folder in the system's file manager and returns at once, never waiting for the
// file manager. The path is handed over as one argument, never through a shell: the shell's
// default action on Windows (which has ended when this returns), "xdg-open" elsewhere (which
// may run as long as the file manager it starts). Throws std::runtime_error when the action
// or the command cannot be started.
std::unique_ptr<OpenerRun> open_folder(const std::string& path);

}  // namespace qmrk::platform
