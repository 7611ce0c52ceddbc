#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace qmrk {

// Raised by the application object when another running copy already works on its data
// folder: the program ends at once, successfully, without having written anything.
class AlreadyRunning : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One running copy per data folder. The first copy holds a lock file in the folder for its
// whole life and listens on a local channel named after the folder; a later copy, finding
// the lock held, asks that copy to show its window and ends. A lock left by a copy that was
// killed names a process that no longer runs and is taken over.
class SingleInstance : public QObject {
 public:
  // Tries to take the lock of data_dir at once; acquired() tells whether it succeeded.
  explicit SingleInstance(const std::filesystem::path& data_dir);
  ~SingleInstance() override;

  bool acquired() const { return acquired_; }
  // With the lock held: from now on runs on_show_request whenever a later start asks for
  // the window. Throws std::runtime_error when the channel cannot be opened.
  void listen(std::function<void()> on_show_request);
  // Without the lock: asks the copy that holds it to show its window; true when it said it
  // did within a few seconds.
  bool ask_running_copy_to_show() const;

 private:
  void answer_next_connection();

  QLockFile lock_;
  bool acquired_ = false;
  QString channel_name_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> on_show_request_;
};

}  // namespace qmrk
