#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QMetaObject>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/log.h"
#include "core/paths.h"
#include "platform/process_info.h"

namespace qmrk {
namespace {

// The running copy answers between two of its passes; on a busy machine (or under Wine) a pass
// may take seconds.
constexpr int kAnswerTimeoutMs = 10000;
const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";
const QByteArray kSingleShotRequest = "single-shot\n";
const QByteArray kSingleShotAnswer = "taking\n";
// "start " and a profile's name, percent-encoded.
constexpr qint64 kLongestRequest = 8192;
// A request comes at once after the connection: a connection idle this long is closed.
constexpr int kIdleConnectionMs = 2000;
constexpr int kMostOpenConnections = 16;
constexpr int kReopenCheckMs = 5000;

QString lock_file_path(const std::filesystem::path& data_dir) {
  return QString::fromStdString(path_to_utf8(data_dir / "qmrk.lock"));
}

// The same folder, however it was reached, gives the same name; the user's name keeps two
// users' channels apart where the system shares one namespace for them (Windows' pipes). Where
// the channel is a file it lies in a folder only this user can create anything in, so no one
// else can take its name first. Throws std::runtime_error when there is no such folder.
QString channel_name_for(const std::filesystem::path& data_dir) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(data_dir, error);
  const std::string folder = path_to_utf8(error ? data_dir : canonical);
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(folder) + '\0' +
                                                         qgetenv("USER") + qgetenv("USERNAME"),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
  const QString name = QStringLiteral("qmrk-") + QString::fromLatin1(digest);
  const std::string channel_folder =
      platform::private_channel_folder(static_cast<std::size_t>(name.size()));
  return channel_folder.empty() ? name
                                : QString::fromStdString(channel_folder) + QChar(u'/') + name;
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_dir, AskOnly)
    : lock_(lock_file_path(data_dir)) {
  try {
    channel_name_ = channel_name_for(data_dir);
  } catch (const std::exception& error) {
    channel_problem_ = error.what();
  }
}

SingleInstance::SingleInstance(const std::filesystem::path& data_dir)
    : SingleInstance(data_dir, AskOnly{}) {
  // A copy may run for days: its lock must never count as stale by age, only when the
  // process that wrote it is gone.
  lock_.setStaleLockTime(0);
  acquired_ = lock_.tryLock(0);
  qint64 pid = 0;
  QString host;
  QString application;
  if (!acquired_ && lock_.error() == QLockFile::LockFailedError &&
      !lock_.getLockInfo(&pid, &host, &application)) {
    // Empty or garbled: it names no running copy. A copy that holds it also holds the system's
    // lock on it, which removing it respects.
    print_line("The lock file " + lock_file_path(data_dir).toStdString() +
               " names no running QMRK: taking it over");
    if (lock_.removeStaleLockFile()) acquired_ = lock_.tryLock(0);
  }
  if (!acquired_ && lock_.error() != QLockFile::LockFailedError) {
    // The lock tells that it could not be written, not why: a file written beside it finds
    // the system's reason (a full disk, a folder that is not the user's).
    lock_problem_ = "the reason is not known";
    try {
      probe_writable(data_dir);
    } catch (const std::exception& error) {
      lock_problem_ = error.what();
    }
  }
}

bool SingleInstance::lock_names_running_copy() const {
  qint64 pid = 0;
  QString host;
  QString application;
  // None, empty or garbled: a start takes it over.
  if (!lock_.getLockInfo(&pid, &host, &application)) return false;
  if (host != QSysInfo::machineHostName()) return true;
  return platform::process_exists(pid);
}

SingleInstance::~SingleInstance() {
  server_.reset();
  if (acquired_) lock_.unlock();
}

void SingleInstance::listen(std::function<void()> on_show_request,
                            std::function<void()> on_single_shot_request) {
  on_show_request_ = std::move(on_show_request);
  on_single_shot_request_ = std::move(on_single_shot_request);
  if (!open_channel()) return;
  // The server closes itself when an accept fails (no descriptor left): it is opened again.
  reopen_timer_.setInterval(kReopenCheckMs);
  connect(&reopen_timer_, &QTimer::timeout, this, [this] {
    if (server_ && server_->isListening()) return;
    const std::string why = server_ ? server_->errorString().toStdString() : std::string();
    if (open_channel())
      log_warning("The channel for later starts had closed (" + why + "): opened again");
  });
  reopen_timer_.start();
}

bool SingleInstance::open_channel() {
  const auto give_up = [this](const std::string& why) {
    log_warning("qmrk --single-shot and later starts will not reach this copy: " + why);
    server_.reset();
    return false;
  };
  if (channel_name_.isEmpty()) return give_up(channel_problem_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours, so a channel of that name can only be left over from a killed copy.
  QLocalServer::removeServer(channel_name_);
  if (!server_->listen(channel_name_)) {
    return give_up("cannot open " + channel_name_.toStdString() + ": " +
                   server_->errorString().toStdString());
  }
  connect(server_.get(), &QLocalServer::newConnection, this,
          &SingleInstance::answer_next_connection);
  return true;
}

void SingleInstance::answer_next_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // A few at a time, each for a moment: connections that never ask for anything must not
    // use up the descriptors the program needs.
    if (open_connections_ >= kMostOpenConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++open_connections_;
    connect(socket, &QObject::destroyed, this, [this] { --open_connections_; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    idle->start(kIdleConnectionMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
      // Only whole, known requests are acted on; anything else closes the connection.
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest) socket->abort();
        return;
      }
      // A command may take a while (a start runs its first pass): the connection is busy,
      // not idle.
      idle->stop();
      const QByteArray request = socket->readLine(kLongestRequest + 1);
      const QPointer<QLocalSocket> still_open(socket);
      bool answered = true;
      if (request == kShowRequest) {
        print_line("A second start asked for the window");
        if (on_show_request_) on_show_request_();
        socket->write(kShownAnswer);
        socket->flush();
      } else if (request == kSingleShotRequest && on_single_shot_request_) {
        print_line("A single shot was asked for from the command line");
        socket->write(kSingleShotAnswer);
        socket->flush();
        // After answering: the shot may show a modal box, which must not keep the asking
        // command waiting.
        QMetaObject::invokeMethod(this, on_single_shot_request_, Qt::QueuedConnection);
      } else if (on_command_ && request.endsWith('\n')) {
        answer_command(*socket, request.chopped(1));
      } else {
        answered = false;
      }
      if (!still_open) return;
      if (!answered) {
        socket->disconnectFromServer();
        return;
      }
      // One request a connection. The asking side closes it once it has read the answer:
      // closing from this side first would drop an answer still unread in a Windows pipe
      // (its server end discards what the client has not read), which a busy machine showed.
      // A side that never closes is closed after as long as an asking side waits.
      QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
      idle->start(kAnswerTimeoutMs);
    });
  }
}

void SingleInstance::answer_command(QLocalSocket& socket, const QByteArray& request) {
  const qsizetype blank = request.indexOf(' ');
  const QByteArray word = blank < 0 ? request : request.left(blank);
  const QByteArray argument = blank < 0 ? QByteArray() : request.mid(blank + 1);
  const QPointer<QLocalSocket> still_open(&socket);
  const RemoteAnswer answer =
      on_command_(word.toStdString(), QByteArray::fromPercentEncoding(argument).toStdString());
  // The command may have let the event loop run, and the asking side given up meanwhile.
  if (!still_open) return;
  socket.write(QByteArray::fromStdString(answer.word) + ' ' +
               QByteArray::fromStdString(answer.text).toPercentEncoding() + '\n');
  socket.flush();
}

std::optional<SingleInstance::RemoteAnswer> SingleInstance::send_command(
    const std::string& command, const std::string& argument, int timeout_ms) const {
  const std::optional<QByteArray> line =
      answer_of(QByteArray::fromStdString(command) + ' ' +
                    QByteArray::fromStdString(argument).toPercentEncoding() + '\n',
                timeout_ms);
  if (!line || !line->endsWith('\n')) return std::nullopt;
  const QByteArray answer = line->chopped(1);
  const qsizetype blank = answer.indexOf(' ');
  if (blank < 0) return RemoteAnswer{answer.toStdString(), {}};
  return RemoteAnswer{answer.left(blank).toStdString(),
                      QByteArray::fromPercentEncoding(answer.mid(blank + 1)).toStdString()};
}

bool SingleInstance::ask_running_copy_to_show() const {
  return ask_running_copy(kShowRequest, kShownAnswer);
}

bool SingleInstance::ask_running_copy_for_single_shot() const {
  return ask_running_copy(kSingleShotRequest, kSingleShotAnswer);
}

bool SingleInstance::ask_running_copy(const QByteArray& request, const QByteArray& answer) const {
  return answer_of(request, kAnswerTimeoutMs) == answer;
}

std::optional<QByteArray> SingleInstance::answer_of(const QByteArray& request,
                                                    int timeout_ms) const {
  if (channel_name_.isEmpty()) return std::nullopt;
  QLocalSocket socket;
  socket.connectToServer(channel_name_);
  if (!socket.waitForConnected(timeout_ms)) return std::nullopt;
  socket.write(request);
  if (!socket.waitForBytesWritten(timeout_ms)) return std::nullopt;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeout_ms)) return std::nullopt;
  }
  return socket.readLine(kLongestRequest + 1);
}

std::optional<std::string> why_unreachable(const SingleInstance& instance,
                                           const std::filesystem::path& data_dir) {
  if (!instance.lock_names_running_copy()) {
    return "QMRK is not running with the data folder " + path_to_utf8(data_dir) +
           ": start it first";
  }
  if (!instance.channel_problem().empty()) {
    return "Cannot reach the running QMRK: " + instance.channel_problem();
  }
  return std::nullopt;
}

int request_single_shot() {
  const std::filesystem::path data_dir = get_user_data_dir(get_app_path());
  const SingleInstance instance(data_dir, SingleInstance::AskOnly{});
  if (const std::optional<std::string> why = why_unreachable(instance, data_dir)) {
    print_line(*why);
    return 1;
  }
  if (!instance.ask_running_copy_for_single_shot()) {
    print_line("The running QMRK did not answer the request for a single shot");
    return 1;
  }
  print_line("Asked the running QMRK for a single shot");
  return 0;
}

std::unique_ptr<SingleInstance> claim_data_folder(const std::filesystem::path& data_dir,
                                                  Dialogs& dialogs) {
  auto instance = std::make_unique<SingleInstance>(data_dir);
  if (instance->acquired()) return instance;
  if (!instance->lock_problem().empty()) {
    const std::string message = "Cannot write the lock file " +
                                lock_file_path(data_dir).toStdString() + " (" +
                                instance->lock_problem() + ")";
    log_error(message);
    dialogs.error("Error", "QMRK cannot start: " + message);
    throw std::runtime_error(message);
  }
  // A second copy on the same folder would write the same settings file over the first's.
  const std::string message =
      "QMRK is already running with the data folder " + path_to_utf8(data_dir);
  print_line(message);
  if (!instance->ask_running_copy_to_show()) {
    dialogs.information("QMRK",
                        message + "\n\nIts lock file: " + lock_file_path(data_dir).toStdString());
  }
  throw AlreadyRunning(message);
}

}  // namespace qmrk
