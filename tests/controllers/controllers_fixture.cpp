#include "controllers_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "core/paths.h"

namespace qmrk::testing {

void FakeHost::perform_saving_capture(const qmrk::SaveFailed& /*save_failed*/) {
  saving_passes.push_back(true);
  run_pass();
}

void FakeHost::perform_capture(const qmrk::SaveFailed& /*save_failed*/) {
  saving_passes.push_back(false);
  run_pass();
}

void FakeHost::run_pass() {
  pass_times.push_back(clock_.seconds());
  clock_.advance(pass_duration);
  if (failure) throw std::runtime_error(*failure);
  if (saves) last_save_ = clock_.seconds();
}

ControllersTest::ControllersTest() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      std::string("qmrk_controllers_") + test->test_suite_name() + "_" + test->name();
  std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests have slashes
  scratch = std::filesystem::temp_directory_path() / name;
  // Clears what an aborted run of the same test may have left.
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
}

ControllersTest::~ControllersTest() { std::filesystem::remove_all(scratch); }

void ControllersTest::set_capture_settings() {
  form.save_path_var.set(path_to_utf8(scratch / "captures"));
  form.screenshot_area_var.set("0,0,200,100");
  form.monitor_area_var.set("10,10,50,50");
}

void ControllersTest::start_watch(const std::string& interval,
                                  const std::optional<std::string>& auto_stop_minutes) {
  set_capture_settings();
  form.interval_var.set(interval);
  form.auto_stop_var.set(auto_stop_minutes.has_value());
  if (auto_stop_minutes) form.auto_stop_minutes.set(*auto_stop_minutes);
  controllers.watch.start_capture();
}

}  // namespace qmrk::testing
