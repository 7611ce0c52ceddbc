#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/timers.h"
#include "platform/opener.h"

namespace qmrk {

// Opens folders in the file manager without the event loop ever waiting for it: each opener
// runs on its own, a timer asks it now and then whether it has ended, and once it has, a
// failure is handed to on_failure on the UI thread.
class FolderOpening {
 public:
  using Start = std::function<std::unique_ptr<platform::OpenerRun>(const std::string& folder)>;
  static constexpr std::chrono::milliseconds kAskEvery{250};

  FolderOpening(Timers& timers, std::function<void(const std::string& reason)> on_failure,
                Start start = platform::open_folder);
  // Stops asking; openers still running go on by themselves.
  ~FolderOpening();
  FolderOpening(const FolderOpening&) = delete;
  FolderOpening& operator=(const FolderOpening&) = delete;

  // Starts the opener on the folder and returns at once. Throws std::runtime_error when it
  // cannot be started.
  void open(const std::string& folder);
  // How many openers are still followed.
  std::size_t running() const { return followed_.size(); }

 private:
  struct Followed {
    std::unique_ptr<platform::OpenerRun> run;
    Timers::Id timer = 0;
  };
  void ask_later(int key);
  // True when the opener has ended; its failure, if any, has then been reported.
  bool ended(platform::OpenerRun& run);

  Timers& timers_;
  std::function<void(const std::string&)> on_failure_;
  Start start_;
  std::map<int, Followed> followed_;
  int next_key_ = 0;
};

}  // namespace qmrk
