/*
 * Follows each running opener under its own key. A timer callback asks whether it has ended, and
 * either lets it go or arms the next timer.
 */
#include "core/folder_opening.h"

#include <optional>
#include <utility>

namespace qmrk {

FolderOpening::FolderOpening(Timers& timers,
                             std::function<void(const std::string& reason)> on_failure, Start start)
    : timers_(timers), on_failure_(std::move(on_failure)), start_(std::move(start)) {}

FolderOpening::~FolderOpening() {
  // The callbacks hold this, so none may run after the object is gone.
  for (const auto& [key, followed] : followed_) timers_.cancel(followed.timer);
}

void FolderOpening::open(const std::string& folder) {
  std::unique_ptr<platform::OpenerRun> run = start_(folder);
  // An opener that has already ended gets no key and no timer.
  if (ended(*run)) return;
  const int key = next_key_++;
  followed_[key].run = std::move(run);
  ask_later(key);
}

void FolderOpening::ask_later(int key) {
  followed_.at(key).timer = timers_.start(kAskEvery, [this, key] {
    std::unique_ptr<platform::OpenerRun> run = std::move(followed_.at(key).run);
    followed_.erase(key);
    // Forgotten before a failure is reported: its box waits in an event loop of its own.
    if (ended(*run)) return;
    followed_[key].run = std::move(run);
    ask_later(key);
  });
}

bool FolderOpening::ended(platform::OpenerRun& run) {
  const std::optional<std::string> failure = run.finished();
  if (!failure) return false;
  // An empty text means that the opener ended without a failure, so nothing is reported.
  if (!failure->empty()) on_failure_(*failure);
  return true;
}

}  // namespace qmrk
