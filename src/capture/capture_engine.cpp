#include "capture/capture_engine.h"

#include <cstdio>
#include <exception>
#include <string>

#include "capture/capture_files.h"
#include "core/area_text.h"
#include "core/log.h"
#include "core/paths.h"

namespace qmrk::capture {
namespace {

std::string two_decimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

void print_metrics(const ChangeCounts& counts, double seconds_since_capture, int sensitivity,
                   bool significant) {
  print_line("");
  print_line("Change Detection Metrics:");
  print_line("Time since last capture: " + two_decimals(seconds_since_capture) + "s");
  print_line("Changed pixels: " + std::to_string(counts.changed_pixels));
  print_line("Total pixels: " + std::to_string(counts.total_pixels));
  print_line("Percent changed: " + two_decimals(counts.percent_changed()) + "%");
  print_line("Threshold (from sensitivity " + std::to_string(sensitivity) +
             "): " + two_decimals(threshold_percent(sensitivity)) + "%");
  print_line(std::string("Significant change detected: ") + (significant ? "True" : "False"));
}

std::string file_name_of(const std::filesystem::path& path) {
  return path_to_utf8(path.filename());
}

}  // namespace

CaptureResult CaptureEngine::perform_capture(const CaptureRequest& request,
                                             platform::ScreenGrabber& grabber, const Clock& clock) {
  try {
    const AreaRect monitor_area = parse_area_for_capture(request.monitor_area);
    const AreaRect screenshot_area = parse_area_for_capture(request.screenshot_area);
    const platform::ScreenRect monitor = area_to_physical(monitor_area, request.scale);
    const platform::ScreenRect screenshot = area_to_physical(screenshot_area, request.scale);
    detector_.grab_current([&](platform::RgbImage& image, std::vector<std::uint8_t>& changed_rows) {
      grabber.grab_into(monitor, image, changed_rows);
    });
    if (detector_.has_reference() && reference_area_ != monitor_area) {
      print_line("Monitor area changed: the next picture starts the comparison afresh");
      detector_.forget_reference();
    }
    // The first pass has nothing to compare with and always saves.
    if (detector_.has_reference() && !changed_enough(request, clock)) return {};
    CaptureResult result = save_pass(request, screenshot, grabber, clock);
    reference_area_ = monitor_area;
    return result;
  } catch (const std::exception& error) {
    print_line(std::string("Error during capture: ") + error.what());
    throw;
  }
}

// A failed comparison only skips this pass: the next tick tries again.
bool CaptureEngine::changed_enough(const CaptureRequest& request, const Clock& clock) {
  try {
    const ChangeCounts counts = detector_.compare();
    const bool significant = is_significant(counts, request.sensitivity);
    print_metrics(counts, clock.seconds() - last_capture_time_, request.sensitivity, significant);
    return significant;
  } catch (const std::exception& error) {
    print_line(std::string("Error during image comparison: ") + error.what());
    return false;
  }
}

CaptureResult CaptureEngine::save_pass(const CaptureRequest& request,
                                       const platform::ScreenRect& screenshot,
                                       platform::ScreenGrabber& grabber, const Clock& clock) {
  const std::string stem =
      capture_time_stem(clock.local_time()) + "_" + std::to_string(capture_count_);
  grabber.grab_into(screenshot, screenshot_image_, screenshot_rows_);
  const std::filesystem::path file = save_png(request.save_folder, stem, screenshot_image_);
  ++capture_count_;
  detector_.adopt_current();
  last_capture_time_ = clock.seconds();
  print_line("Captured screenshot: " + file_name_of(file));
  return {true, file};
}

std::filesystem::path CaptureEngine::take_single_shot(std::string_view screenshot_area,
                                                      const std::filesystem::path& save_folder,
                                                      double scale,
                                                      platform::ScreenGrabber& grabber,
                                                      const Clock& clock) {
  const platform::ScreenRect rect =
      area_to_physical(parse_area_for_capture(screenshot_area), scale);
  grabber.grab_into(rect, screenshot_image_, screenshot_rows_);
  const std::filesystem::path file =
      save_png(save_folder, capture_time_stem(clock.local_time()) + "_single", screenshot_image_);
  ++capture_count_;
  print_line("Single shot captured: " + file_name_of(file));
  print_line("Using scaled coordinates: [" + std::to_string(rect.x1) + ", " +
             std::to_string(rect.y1) + ", " + std::to_string(rect.x2) + ", " +
             std::to_string(rect.y2) + "]");
  return file;
}

}  // namespace qmrk::capture
