#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/dialogs.h"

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
  // For a start that only asks the running copy for something (`qmrk --status` and the
  // like): the lock is only read, never taken, so that a real start at the same moment (one
  // at login while a script asks for the status) never finds it held by the asking side.
  struct AskOnly {};
  SingleInstance(const std::filesystem::path& data_dir, AskOnly);
  ~SingleInstance() override;

  bool acquired() const { return acquired_; }
  // Whether the lock file names a copy that runs: a process of this machine that exists, or
  // one of another machine sharing the folder, which cannot be looked at from here.
  bool lock_names_running_copy() const;
  // Why no channel can be used here (no folder for it that only this user can write); empty
  // when there is one.
  const std::string& channel_problem() const { return channel_problem_; }
  // Why the lock file could not be written when that, not another copy, kept the lock from
  // this one; empty otherwise.
  const std::string& lock_problem() const { return lock_problem_; }
  // With the lock held: from now on runs on_show_request whenever a later start asks for
  // the window, and on_single_shot_request when `qmrk --single-shot` asks for a single shot.
  // When the channel cannot be opened the copy runs without it, and a line says why.
  void listen(std::function<void()> on_show_request,
              std::function<void()> on_single_shot_request = {});
  // A command of the command line for the running copy (`qmrk --start NAME`, --stop, --pause,
  // --resume, --status): its word and its argument; the answer is a word and a text.
  struct RemoteAnswer {
    std::string word;
    std::string text;
  };
  using CommandHandler =
      std::function<RemoteAnswer(const std::string& command, const std::string& argument)>;
  // From now on answers the commands of the command line with on_command (after listen()).
  void set_command_handler(CommandHandler on_command) { on_command_ = std::move(on_command); }
  // Without the lock: sends a command to the copy that holds it and waits at most timeout_ms
  // for each step; none when it did not answer in time.
  std::optional<RemoteAnswer> send_command(const std::string& command, const std::string& argument,
                                           int timeout_ms) const;
  // Without the lock: asks the copy that holds it to show its window; true when it said it
  // did within a few seconds.
  bool ask_running_copy_to_show() const;
  // Without the lock: asks the copy that holds it to take a single shot; true when it
  // accepted the request within a few seconds (the shot itself reports as a button press does).
  bool ask_running_copy_for_single_shot() const;

 private:
  bool open_channel();
  void answer_next_connection();
  bool ask_running_copy(const QByteArray& request, const QByteArray& answer) const;
  std::optional<QByteArray> answer_of(const QByteArray& request, int timeout_ms) const;
  void answer_command(QLocalSocket& socket, const QByteArray& request);

  QLockFile lock_;
  bool acquired_ = false;
  QString channel_name_;
  // Why there is no channel name (no folder for it that only this user can write).
  std::string channel_problem_;
  std::string lock_problem_;
  std::unique_ptr<QLocalServer> server_;
  QTimer reopen_timer_;
  int open_connections_ = 0;
  std::function<void()> on_show_request_;
  std::function<void()> on_single_shot_request_;
  CommandHandler on_command_;
};

// Takes data_dir for this copy. When another copy has it, prints so, asks that copy to show
// its window (or, when it does not answer, says so in a box) and throws AlreadyRunning. When
// the lock file cannot be written at all, says why in an error box and throws
// std::runtime_error: the run cannot know it is the only one on the folder.
std::unique_ptr<SingleInstance> claim_data_folder(const std::filesystem::path& data_dir,
                                                  Dialogs& dialogs);

// For a start that asks the running copy for something (instance: made AskOnly for the data
// folder): why it cannot ask (no copy running, no channel); none when it can.
std::optional<std::string> why_unreachable(const SingleInstance& instance,
                                           const std::filesystem::path& data_dir);

// `qmrk --single-shot`: asks the copy running on this user's data folder for a single shot,
// for a shortcut of the desktop's own where the program cannot register a hotkey itself.
// Prints what happened; returns the exit code (0 when the running copy took the request).
int request_single_shot();

}  // namespace qmrk
