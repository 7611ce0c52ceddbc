#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QMetaObject>
#include <utility>

#include "core/log.h"
#include "core/paths.h"

namespace qmrk {
namespace {

constexpr int kAnswerTimeoutMs = 3000;
const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";
const QByteArray kSingleShotRequest = "single-shot\n";
const QByteArray kSingleShotAnswer = "taking\n";
constexpr qint64 kLongestRequest = 12;  // "single-shot\n"

QString lock_file_path(const std::filesystem::path& data_dir) {
  return QString::fromStdString(path_to_utf8(data_dir / "qmrk.lock"));
}

// The same folder, however it was reached, gives the same name; the user's name keeps two
// users' channels apart where the system shares one namespace for them.
QString channel_name_for(const std::filesystem::path& data_dir) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(data_dir, error);
  const std::string folder = path_to_utf8(error ? data_dir : canonical);
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(folder) + '\0' +
                                                         qgetenv("USER") + qgetenv("USERNAME"),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
  return QStringLiteral("qmrk-") + QString::fromLatin1(digest);
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_dir)
    : lock_(lock_file_path(data_dir)), channel_name_(channel_name_for(data_dir)) {
  // A copy may run for days: its lock must never count as stale by age, only when the
  // process that wrote it is gone.
  lock_.setStaleLockTime(0);
  acquired_ = lock_.tryLock(0);
}

SingleInstance::~SingleInstance() {
  server_.reset();
  if (acquired_) lock_.unlock();
}

void SingleInstance::listen(std::function<void()> on_show_request,
                            std::function<void()> on_single_shot_request) {
  on_show_request_ = std::move(on_show_request);
  on_single_shot_request_ = std::move(on_single_shot_request);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours, so a channel of that name can only be left over from a killed copy.
  QLocalServer::removeServer(channel_name_);
  if (!server_->listen(channel_name_)) {
    throw std::runtime_error("cannot open the channel for later starts: " +
                             server_->errorString().toStdString());
  }
  connect(server_.get(), &QLocalServer::newConnection, this,
          &SingleInstance::answer_next_connection);
}

void SingleInstance::answer_next_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Only whole, known requests are acted on; anything else closes the connection.
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest) socket->abort();
        return;
      }
      const QByteArray request = socket->readLine(kLongestRequest + 1);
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
      }
      socket->disconnectFromServer();
    });
  }
}

bool SingleInstance::ask_running_copy_to_show() const {
  return ask_running_copy(kShowRequest, kShownAnswer);
}

bool SingleInstance::ask_running_copy_for_single_shot() const {
  return ask_running_copy(kSingleShotRequest, kSingleShotAnswer);
}

bool SingleInstance::ask_running_copy(const QByteArray& request, const QByteArray& answer) const {
  QLocalSocket socket;
  socket.connectToServer(channel_name_);
  if (!socket.waitForConnected(kAnswerTimeoutMs)) return false;
  socket.write(request);
  if (!socket.waitForBytesWritten(kAnswerTimeoutMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kAnswerTimeoutMs)) return false;
  }
  return socket.readLine(answer.size() + 1) == answer;
}

int request_single_shot() {
  const std::filesystem::path data_dir = get_user_data_dir(get_app_path());
  const SingleInstance instance(data_dir);
  if (instance.acquired()) {
    print_line("QMRK is not running with the data folder " + path_to_utf8(data_dir) +
               ": start it first");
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
  // A second copy on the same folder would write the same settings file over the first's.
  const std::string message =
      "QMRK is already running with the data folder " + path_to_utf8(data_dir);
  print_line(message);
  if (!instance->ask_running_copy_to_show()) dialogs.information("QMRK", message);
  throw AlreadyRunning(message);
}

}  // namespace qmrk
