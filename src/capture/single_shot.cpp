#include "capture/single_shot.h"

#include <exception>
#include <string>
#include <utility>

#include "capture/capture_settings_check.h"
#include "core/error_report.h"
#include "core/log.h"

namespace qmrk {
namespace {

// Passes every box on, with `open` set for as long as it is shown.
class BoxWatch final : public Dialogs {
 public:
  BoxWatch(Dialogs& shown, bool& open) : shown_(shown), open_(open) {}
  void error(const std::string& title, const std::string& text) override {
    const Open scope(open_);
    shown_.error(title, text);
  }
  void warning(const std::string& title, const std::string& text) override {
    const Open scope(open_);
    shown_.warning(title, text);
  }
  void information(const std::string& title, const std::string& text) override {
    const Open scope(open_);
    shown_.information(title, text);
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    const Open scope(open_);
    return shown_.ask_yes_no(title, text);
  }

 private:
  // A box may open while another is open (a shot's file failing meanwhile): the flag is down
  // again only once the outer one is closed.
  struct Open {
    explicit Open(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Open() { flag_ = was_; }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    bool& flag_;
    bool was_;
  };
  Dialogs& shown_;
  bool& open_;
};

}  // namespace

SingleShot::SingleShot(const FormState& form, Dialogs& dialogs, std::function<void()> shoot)
    : form_(form), dialogs_(dialogs), shoot_(std::move(shoot)) {}

void SingleShot::take_single_shot() {
  if (box_open_) {
    ++ignored_presses_;
    print_line("Single shot ignored while its message box is open (" +
               std::to_string(ignored_presses_) + " ignored)");
    return;
  }
  // A press that gets through starts the count again, so the log numbers the ignored presses from
  // 1 for the next box.
  ignored_presses_ = 0;
  BoxWatch dialogs(dialogs_, box_open_);
  if (!validate_capture_settings(form_, dialogs)) return;
  try {
    shoot_();
  } catch (const std::exception& error) {
    // Reported through the wrapper too, so presses during the failure box are ignored like those
    // during a settings box.
    report_error(dialogs, "Error taking single shot: ", "Failed to take screenshot: ", error);
  }
}

void SingleShot::report_failure(const std::exception& error) {
  BoxWatch dialogs(dialogs_, box_open_);
  report_error(dialogs, "Error taking single shot: ", "Failed to take screenshot: ", error);
}

}  // namespace qmrk
