#pragma once

#include <QProcess>
#include <QString>
#include <cstdlib>
#include <filesystem>

namespace qmrk::testing {

// Ends every screen cast on the desktop's side, as when the desktop's screen-cast backend
// stops or crashes, and starts the backend again for the casts that follow (the session's
// restart-screen-cast-backend). False when that failed.
inline bool end_every_cast_from_the_desktop() {
  const char* session = std::getenv("QMRK_SESSION_DIR");
  if (session == nullptr) return false;
  QProcess restart;
  restart.start(QString::fromStdString(
      (std::filesystem::path(session) / "restart-screen-cast-backend").string()));
  return restart.waitForFinished(120'000) && restart.exitCode() == 0;
}

}  // namespace qmrk::testing
