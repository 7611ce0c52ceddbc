#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_controllers.h"
#include "support/manual_time.h"
#include "support/recording_dialogs.h"

namespace qmrk::testing {

// The capture pass and the window as the controllers see them: a pass that counts itself, can
// take time, fail or save, and a view that records every widget change.
class FakeHost final : public PassRunner, public CaptureView {
 public:
  explicit FakeHost(ManualClock& clock) : clock_(clock), last_save_(clock.seconds()) {}

  void perform_capture(const qmrk::SaveFailed& save_failed) override;
  void perform_saving_capture(const qmrk::SaveFailed& save_failed) override;
  double seconds_since_last_capture() const override { return clock_.seconds() - last_save_; }
  void set_watch_state(WatchButtons state) override { watch_buttons.push_back(state); }
  void set_countdown_text(const std::string& text) override { labels.push_back(text); }
  void set_intermittent_state(bool active) override { intermittent_buttons.push_back(active); }
  void set_capture_count(int /*count*/) override {}
  void set_shortcut_text(const std::string& /*text*/) override {}
  void quit_event_loop() { ++quits; }

  // Seconds of the monotonic clock at which each pass started.
  std::vector<double> pass_times;
  // Whether each pass was one that saves whatever changed.
  std::vector<bool> saving_passes;
  std::vector<WatchButtons> watch_buttons;
  std::vector<std::string> labels;
  std::vector<bool> intermittent_buttons;
  int quits = 0;

  bool saves = false;                  // every pass saves a file
  std::optional<std::string> failure;  // every pass fails with this text
  std::chrono::milliseconds pass_duration{0};

 private:
  void run_pass();

  ManualClock& clock_;
  double last_save_;
};

class ControllersTest : public ::testing::Test {
 protected:
  ControllersTest();
  ~ControllersTest() override;

  // A save path and both areas set: what every capture needs.
  void set_capture_settings();
  // Presses "Start" with those settings, the given minimum interval and, when minutes are
  // given, "Enable" checked with those minutes.
  void start_watch(const std::string& interval,
                   const std::optional<std::string>& auto_stop_minutes = std::nullopt);
  double now() const { return clock.seconds(); }
  std::size_t passes() const { return host.pass_times.size(); }
  std::string last_label() const { return host.labels.empty() ? "" : host.labels.back(); }
  void advance(std::chrono::milliseconds by) { timers.advance(by); }

  ManualClock clock;
  ManualTimers timers{clock};
  RecordingDialogs dialogs;
  FormState form;
  FakeHost host{clock};
  CaptureControllers controllers{host, host, CaptureContext{form, dialogs, clock, timers},
                                 [this] { host.quit_event_loop(); }};
  std::filesystem::path scratch;
};

}  // namespace qmrk::testing
