#include "app/ending_requests.h"

#include <QGuiApplication>
#include <QObject>
#include <QSessionManager>
#include <exception>
#include <utility>

#include "core/log.h"
#include "platform/termination_requests.h"

namespace qmrk {

EndingRequests::EndingRequests(std::function<void(const std::string&)> close_now,
                               std::function<void()> save_now) {
  try {
    platform::TerminationRequests& requests = platform::termination_requests();
    if (requests.descriptor() >= 0) {
      signals_ = std::make_unique<QSocketNotifier>(requests.descriptor(), QSocketNotifier::Read);
      QObject::connect(signals_.get(), &QSocketNotifier::activated, signals_.get(),
                       [&requests, close_now = std::move(close_now)] {
                         const std::string request = requests.take();
                         if (request.empty()) return;
                         print_line("Received " + request + ": closing as the window's close does");
                         close_now(request);
                       });
    }
  } catch (const std::exception& error) {
    log_error(std::string("Error watching for the ending signals: ") + error.what());
  }
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    session_end_ = QObject::connect(application, &QGuiApplication::commitDataRequest, application,
                                    [save_now = std::move(save_now)](QSessionManager&) {
                                      print_line("The desktop session is ending: saving");
                                      save_now();
                                    });
  }
}

EndingRequests::~EndingRequests() { QObject::disconnect(session_end_); }

}  // namespace qmrk
