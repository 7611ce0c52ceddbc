#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <utility>

#include "core/log.h"
#include "core/paths.h"

namespace qmrk {
namespace {

constexpr int kAnswerTimeoutMs = 3000;
const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";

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

void SingleInstance::listen(std::function<void()> on_show_request) {
  on_show_request_ = std::move(on_show_request);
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
        if (socket->bytesAvailable() > kShowRequest.size()) socket->abort();
        return;
      }
      if (socket->readLine(kShowRequest.size() + 1) == kShowRequest) {
        print_line("A second start asked for the window");
        if (on_show_request_) on_show_request_();
        socket->write(kShownAnswer);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

bool SingleInstance::ask_running_copy_to_show() const {
  QLocalSocket socket;
  socket.connectToServer(channel_name_);
  if (!socket.waitForConnected(kAnswerTimeoutMs)) return false;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(kAnswerTimeoutMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kAnswerTimeoutMs)) return false;
  }
  return socket.readLine(kShownAnswer.size() + 1) == kShownAnswer;
}

}  // namespace qmrk
