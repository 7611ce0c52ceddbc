#include "capture/capture_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture_files.h"
#include "core/area_text.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/paths.h"

namespace qmrk::capture {
namespace {

// The threshold line names where the threshold came from; a tolerance other than the default
// gets a line of its own, so that with the defaults the block reads as it always has. The
// block comes every pass: it is logged in one go, its lines written into the buffers of the
// last block, and the log file keeps it only when more than the time since the last capture
// has changed.
void print_metrics(const ChangeCounts& counts, double seconds_since_capture,
                   const CaptureRequest& request, double threshold, bool significant,
                   MetricsBlock& block) {
  const MetricsBlock::Values values{counts.changed_pixels,
                                    counts.total_pixels,
                                    request.pixel_tolerance,
                                    request.sensitivity,
                                    request.min_changed_percent,
                                    threshold,
                                    significant};
  std::vector<std::string>& lines = block.lines;
  // A watch of an unchanged area prints the same block ten times a second but for its clock:
  // the other lines are made again only when what they tell changes.
  if (block.made_of != values) {
    std::size_t used = 0;
    const auto line = [&lines, &used](std::string_view start) -> std::string& {
      if (used == lines.size()) lines.emplace_back();
      std::string& text = lines[used++];
      text.assign(start);
      return text;
    };
    line("");
    line("Change Detection Metrics:");
    block.clock_line = used;
    line("Time since last capture: ");
    if (request.pixel_tolerance != kDefaultPixelTolerance) {
      line("Pixel tolerance: ") += std::to_string(request.pixel_tolerance);
    }
    line("Changed pixels: ") += std::to_string(counts.changed_pixels);
    line("Total pixels: ") += std::to_string(counts.total_pixels);
    line("Percent changed: ") += format_two_decimals(counts.percent_changed()) + "%";
    std::string& threshold_line = line("Threshold (");
    if (request.min_changed_percent) {
      threshold_line += "set in Advanced";
    } else {
      threshold_line += "from sensitivity ";
      threshold_line += std::to_string(request.sensitivity);
    }
    threshold_line += "): ";
    threshold_line += format_two_decimals(threshold);
    threshold_line += '%';
    line("Significant change detected: ") += significant ? "True" : "False";
    block.used = used;
    block.made_of = values;
  }
  std::string& clock = lines[block.clock_line];
  clock.assign("Time since last capture: ");
  clock += format_two_decimals(seconds_since_capture);
  clock += 's';
  log_repeating_lines(LogLevel::info, std::span<const std::string>(lines.data(), block.used),
                      {&block.clock_line, 1});
}

double threshold_of(const CaptureRequest& request) {
  return request.min_changed_percent.value_or(threshold_percent(request.sensitivity));
}

std::string file_name_of(const std::filesystem::path& path) {
  return path_to_utf8(path.filename());
}

// A rectangle of physical desktop pixels in pixels of the monitor area's picture, cut to it.
platform::ScreenRect in_picture(const platform::ScreenRect& rect,
                                const platform::ScreenRect& monitor) {
  // In 64 bits: an area far off the screens must not overflow on its way to being refused.
  const auto inside = [](int value, int origin, int end) {
    const std::int64_t size =
        std::clamp<std::int64_t>(std::int64_t{end} - origin, 0, std::numeric_limits<int>::max());
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{value} - origin, 0, size));
  };
  return {inside(rect.x1, monitor.x1, monitor.x2), inside(rect.y1, monitor.y1, monitor.y2),
          inside(rect.x2, monitor.x1, monitor.x2), inside(rect.y2, monitor.y1, monitor.y2)};
}

}  // namespace

bool is_single_colour(const platform::RgbImage& image) {
  if (image.empty() || image.rgb.size() < 3) return false;
  const std::uint8_t* first = image.rgb.data();
  const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 3;
  // Each pixel against the one before it: one pass over the bytes, no per-pixel branch on
  // the colour's parts.
  return std::memcmp(first, first + 3, bytes - 3) == 0;
}

// The ignored areas in pixels of the monitor area's picture, cut to it; parsed again only when
// the texts, the monitor area or the screens change.
const std::vector<platform::ScreenRect>& CaptureEngine::IgnoredAreas::in(
    const platform::ScreenRect& monitor, const CaptureRequest& request) {
  if (rects_ && monitor == monitor_ && request.layout == layout_ &&
      std::equal(request.ignore_areas.begin(), request.ignore_areas.end(), texts_.begin(),
                 texts_.end())) {
    return *rects_;
  }
  rects_.reset();
  std::vector<platform::ScreenRect> rects;
  rects.reserve(request.ignore_areas.size());
  for (const std::string& text : request.ignore_areas) {
    AreaRect area;
    try {
      area = parse_area(text);
    } catch (const std::invalid_argument& error) {
      throw std::invalid_argument(std::string("an ignored area: ") + error.what());
    }
    rects.push_back(in_picture(area_to_physical(area, request.layout), monitor));
  }
  texts_.assign(request.ignore_areas.begin(), request.ignore_areas.end());
  monitor_ = monitor;
  layout_ = request.layout;
  rects_ = std::move(rects);
  return *rects_;
}

namespace {

// Grabs a rectangle of physical desktop pixels once it is known to lie on the screens.
void grab_checked(const platform::ScreenRect& rect, const ScreenLayout& layout,
                  platform::ScreenGrabber& grabber, platform::RgbImage& image,
                  std::vector<std::uint8_t>& changed_rows) {
  check_on_screens(rect, layout);
  grabber.grab_into(to_grab_coordinates(rect, layout), image, changed_rows);
}

}  // namespace

const AreaRect& CaptureEngine::ParsedArea::of(std::string_view text) {
  if (rect_ && text == text_) return *rect_;
  rect_.reset();
  const AreaRect rect = parse_area(text);  // a text that does not parse is refused every time
  text_ = text;
  rect_ = rect;
  return *rect_;
}

CaptureResult CaptureEngine::perform_capture(const CaptureRequest& request,
                                             platform::ScreenGrabber& grabber, const Clock& clock) {
  CaptureResult result = begin_capture(request, grabber, clock);
  if (pending_.empty()) return result;
  std::filesystem::path file;
  try {
    const PendingSave& pending = pending_.front();
    file = save_new_file(pending.folder, pending.stem, pending.png.pieces());
  } catch (const std::exception& error) {
    abandon_save();
    log_error(std::string("Error during capture: ") + error.what());
    throw;
  }
  finish_save(file, clock, result);
  return result;
}

void CaptureEngine::refuse_while_saving() const {
  if (!pending_.empty()) throw std::logic_error("the last capture is still being saved");
}

CaptureResult CaptureEngine::begin_capture(const CaptureRequest& request,
                                           platform::ScreenGrabber& grabber, const Clock& clock) {
  refuse_while_saving();
  try {
    const AreaRect monitor_area = monitor_area_.of(request.monitor_area);
    const AreaRect screenshot_area = screenshot_area_.of(request.screenshot_area);
    const platform::ScreenRect monitor = area_to_physical(monitor_area, request.layout);
    const platform::ScreenRect screenshot = area_to_physical(screenshot_area, request.layout);
    const std::vector<platform::ScreenRect>& stored_ignored = ignored_areas_.in(monitor, request);
    note_own_windows(monitor, request);
    leave_out(monitor, stored_ignored);
    check_on_screens(monitor, request.layout);
    if (grabber.shares_one_screen()) check_on_one_screen(monitor, screenshot, request.layout);
    detector_.set_compare_colour(request.compare_colour);
    // Nothing drawn in the area since the last pass: nothing is grabbed, and the comparison
    // gives what it gave last time.
    bool drawn = false;
    // What the own windows draw inside themselves is not looked at: not grabbed either.
    own_windows_grabbed_.clear();
    for (const platform::ScreenRect& window : own_windows_) {
      own_windows_grabbed_.push_back(to_grab_coordinates(window, request.layout));
    }
    detector_.grab_current([&](platform::RgbImage& image, std::vector<std::uint8_t>& changed_rows,
                               ColumnSpan& changed_columns) {
      changed_columns =
          monitor_grab_.update(grabber, to_grab_coordinates(monitor, request.layout),
                               clock.seconds(), image, changed_rows, own_windows_grabbed_);
      drawn = !changed_rows.empty() &&
              std::memchr(changed_rows.data(), 1, changed_rows.size()) != nullptr;
    });
    if (detector_.has_reference() && reference_area_ != monitor_area) {
      print_line("Monitor area changed: the next picture starts the comparison afresh");
      detector_.forget_reference();
      forget_run_pictures();
    }
    if (!uncovered_.empty()) {
      settle_uncovered(monitor);
      leave_out(monitor, stored_ignored);
    }
    CaptureResult result;
    result.threshold_percent = threshold_of(request);
    result.own_windows_left_out = !own_windows_.empty() || !uncovered_.empty();
    if (renewed_reference(drawn)) {
      result.reference_renewed = true;
      return result;
    }
    // The first pass has nothing to compare with and always saves.
    if (detector_.has_reference()) {
      const bool changed = changed_enough(request, clock, result);
      // A timelapse saves whatever the comparison found.
      if (!request.save_always) {
        if (!changed) {
          settling_since_.reset();
          return result;
        }
        if (!settled(request, clock, drawn, result)) return result;
        if (repeats_a_saved_picture(request, result)) return result;
      }
    }
    begin_save(request, monitor, screenshot, grabber, clock, result);
    if (!pending_.empty()) {
      pending_area_ = monitor_area;
      result.saving = true;
    } else {
      reference_area_ = monitor_area;  // a picture skipped unsaved
    }
    return result;
  } catch (const platform::ScreenWaitAbandoned&) {
    throw;  // no failure: the run that waited has ended
  } catch (const platform::ScreenPictureNotYet&) {
    throw;  // no failure: the run waits for the picture
  } catch (const std::exception& error) {
    log_error(std::string("Error during capture: ") + error.what());
    throw;
  }
}

void CaptureEngine::note_own_windows(const platform::ScreenRect& monitor,
                                     const CaptureRequest& request) {
  std::vector<platform::ScreenRect> now;
  for (const platform::ScreenRect& window : request.own_windows) {
    const platform::ScreenRect inside = platform::intersect(window, monitor);
    if (inside.width() > 0 && inside.height() > 0) now.push_back(inside);
  }
  const auto standing_now = [&now](const platform::ScreenRect& rect) {
    return std::find(now.begin(), now.end(), rect) != now.end();
  };
  for (const platform::ScreenRect& before : own_windows_) {
    const bool known = std::any_of(uncovered_.begin(), uncovered_.end(),
                                   [&before](const Uncovered& u) { return u.rect == before; });
    if (!standing_now(before) && !known) {
      uncovered_.push_back({before, 0});
      // What it drew inside itself was not grabbed: where it stood is grabbed afresh.
      monitor_grab_.grab_whole_next();
    }
  }
  std::erase_if(uncovered_, [&](const Uncovered& u) { return standing_now(u.rect); });
  own_windows_ = std::move(now);
}

bool CaptureEngine::renewed_reference(bool drawn) {
  if (!renewing_) return false;
  if (!detector_.has_reference() ||
      (renewing_passes_ > 0 && (!drawn || renewing_passes_ >= kMaxRenewingPasses))) {
    renewing_ = false;
    return false;
  }
  ++renewing_passes_;
  detector_.adopt_current();
  uncovered_.clear();  // taken in with the rest
  return true;
}

void CaptureEngine::settle_uncovered(const platform::ScreenRect& monitor) {
  // Without a reference (the first pass, a new monitor area) there is nothing to mend.
  if (!detector_.has_reference()) {
    uncovered_.clear();
    return;
  }
  std::erase_if(uncovered_, [&](Uncovered& uncovered) {
    const bool changed = detector_.take_into_reference(in_picture(uncovered.rect, monitor));
    const bool settled = !changed && uncovered.passes > 0;
    ++uncovered.passes;
    return settled;
  });
}

void CaptureEngine::leave_out(const platform::ScreenRect& monitor,
                              const std::vector<platform::ScreenRect>& stored) {
  if (own_windows_.empty() && uncovered_.empty()) {
    detector_.set_ignored(stored);
    return;
  }
  std::vector<platform::ScreenRect> rects = stored;
  for (const platform::ScreenRect& window : own_windows_)
    rects.push_back(in_picture(window, monitor));
  for (const Uncovered& uncovered : uncovered_)
    rects.push_back(in_picture(uncovered.rect, monitor));
  detector_.set_ignored(std::move(rects));
}

// A failed comparison only skips this pass: the next tick tries again.
bool CaptureEngine::changed_enough(const CaptureRequest& request, const Clock& clock,
                                   CaptureResult& result) {
  try {
    const ChangeCounts counts = detector_.compare(request.pixel_tolerance);
    // The sensitivity's threshold is decided in whole numbers, as it always has been.
    const bool significant = request.min_changed_percent
                                 ? exceeds_threshold(counts, *request.min_changed_percent)
                                 : is_significant(counts, request.sensitivity);
    print_metrics(counts, clock.seconds() - last_capture_time_, request, result.threshold_percent,
                  significant, metrics_lines_);
    result.counts = counts;
    return significant;
  } catch (const std::exception& error) {
    log_error(std::string("Error during image comparison: ") + error.what());
    result.comparison_failed = true;
    return false;
  }
}

bool CaptureEngine::settled(const CaptureRequest& request, const Clock& clock, bool drawn,
                            CaptureResult& result) {
  if (!(request.settle_seconds > 0)) {
    settling_since_.reset();
    return true;
  }
  const double now = clock.seconds();
  if (!settling_since_) {
    settling_since_ = now;
    still_since_ = now;
  } else if (drawn) {
    still_since_ = now;
  }
  const bool still = now - still_since_ >= request.settle_seconds;
  const bool waited_long = now - *settling_since_ >= request.settle_seconds * kSettleCapFactor;
  if (still || waited_long) {
    if (!still) print_line("The area did not hold still: saving what it shows now");
    settling_since_.reset();
    return true;
  }
  result.settling = true;
  return false;
}

PictureSignature signature_of(const platform::RgbImage& picture, bool colour) {
  // Large enough that two slides of text in the same layout stay apart, small enough that the
  // run's last pictures take a few megabytes.
  constexpr int kSignatureSide = 512;
  const cv::Mat image(picture.height, picture.width, CV_8UC3,
                      const_cast<std::uint8_t*>(picture.rgb.data()));
  const double scale =
      std::min(1.0, static_cast<double>(kSignatureSide) / std::max(picture.width, picture.height));
  const cv::Size size(std::max(1, static_cast<int>(std::lround(picture.width * scale))),
                      std::max(1, static_cast<int>(std::lround(picture.height * scale))));
  cv::Mat small;
  cv::resize(image, small, size, 0, 0, cv::INTER_AREA);
  if (!colour) cv::cvtColor(small, small, cv::COLOR_RGB2GRAY);
  PictureSignature signature;
  cv::GaussianBlur(small, signature.blurred, cv::Size(7, 7), 1.0, 1.0, cv::BORDER_REFLECT_101);
  return signature;
}

bool signatures_differ(const PictureSignature& a, const PictureSignature& b, int pixel_tolerance,
                       double threshold_percent) {
  if (a.blurred.size() != b.blurred.size() || a.blurred.type() != b.blurred.type()) return true;
  cv::Mat difference;
  cv::absdiff(a.blurred, b.blurred, difference);
  if (difference.channels() == 3) {
    std::array<cv::Mat, 3> channels;
    cv::split(difference, channels.data());
    cv::max(channels[0], channels[1], difference);
    cv::max(difference, channels[2], difference);
  }
  const ChangeCounts counts{cv::countNonZero(difference > pixel_tolerance),
                            std::int64_t{difference.rows} * difference.cols};
  return exceeds_threshold(counts, threshold_percent);
}

void CaptureEngine::forget_run_pictures() { saved_signatures_.clear(); }

bool CaptureEngine::repeats_a_saved_picture(const CaptureRequest& request, CaptureResult& result) {
  if (!request.skip_repeats) return false;
  if (signatures_colour_ != request.compare_colour) saved_signatures_.clear();
  const PictureSignature now = signature_of(detector_.current(), request.compare_colour);
  // The latest first: a presenter going back goes back a slide or two.
  for (auto it = saved_signatures_.rbegin(); it != saved_signatures_.rend(); ++it) {
    if (signatures_differ(now, *it, request.pixel_tolerance, result.threshold_percent)) continue;
    const std::string name = file_name_of(it->file);
    print_line("Same as " + name + ": nothing saved");
    result.skipped = "same as " + name;
    // The picture is one the run has: it is the reference now, so that it does not count as a
    // change again at every pass.
    detector_.adopt_current();
    return true;
  }
  return false;
}

void CaptureEngine::grab_screenshot(const platform::ScreenRect& screenshot,
                                    const ScreenLayout& layout, platform::ScreenGrabber& grabber,
                                    const ClearScreenshotArea& clear_area,
                                    platform::RgbImage& image) {
  // An area off the screens fails before the window is taken away for it.
  check_on_screens(screenshot, layout);
  // The window system places windows in the grabber's coordinates.
  const std::shared_ptr<void> cleared =
      clear_area ? clear_area(to_grab_coordinates(screenshot, layout)) : nullptr;
  grab_checked(screenshot, layout, grabber, image, screenshot_rows_);
}

void CaptureEngine::begin_save(const CaptureRequest& request, const platform::ScreenRect& monitor,
                               const platform::ScreenRect& screenshot,
                               platform::ScreenGrabber& grabber, const Clock& clock,
                               CaptureResult& result) {
  std::string stem = capture_time_stem(clock.local_time()) + "_" + std::to_string(capture_count_);
  // The screenshot area is the monitor area, and nothing is taken off the screen for its grab:
  // the picture just compared is the one to save, with no second grab and no second picture.
  const bool monitor_picture = screenshot == monitor && !request.clear_screenshot_area;
  screenshot_saved_ = false;
  if (monitor_picture) {
    screenshot_image_ = {};
  } else {
    grab_screenshot(screenshot, request.layout, grabber, request.clear_screenshot_area,
                    screenshot_image_);
  }
  const platform::RgbImage& picture = monitor_picture ? detector_.current() : screenshot_image_;
  result.single_colour = is_single_colour(picture);
  if (result.single_colour && request.skip_single_colour) {
    print_line("Skipped a single-colour picture: nothing saved");
    result.skipped = "a single-colour picture";
    return;
  }
  try {
    // The file may read the picture's rows as they lie: no pass changes them (and none runs)
    // until the file is finished.
    PngFile png = png_encoder_.encode_file(picture);
    PendingSave pending;
    pending.folder = request.save_folder;
    pending.stem = std::move(stem);
    pending.png = std::move(png);
    pending_.push_back(std::move(pending));
  } catch (...) {
    png_encoder_.release_working_memory();
    throw;
  }
  pending_monitor_picture_ = monitor_picture;
  pending_skip_repeats_ = request.skip_repeats;
  pending_compare_colour_ = request.compare_colour;
}

void CaptureEngine::finish_save(const std::filesystem::path& file, const Clock& clock,
                                CaptureResult& result) {
  if (pending_.empty()) throw std::logic_error("no capture is being saved");
  PendingSave done = std::move(pending_.front());
  pending_.pop_front();
  if (pending_.empty()) png_encoder_.release_working_memory();
  if (done.counted) ++capture_count_;
  result.saving = false;
  result.saved = true;
  result.file = file;
  if (done.single_shot) {
    // Its picture is now the file saved last; the buffer it replaces goes.
    screenshot_image_ = std::move(done.picture);
    saved_monitor_picture_ = false;
    screenshot_saved_ = true;
    print_line("Single shot captured: " + file_name_of(file));
    print_line("Using scaled coordinates: [" + std::to_string(done.rect.x1) + ", " +
               std::to_string(done.rect.y1) + ", " + std::to_string(done.rect.x2) + ", " +
               std::to_string(done.rect.y2) + "]");
    return;
  }
  saved_monitor_picture_ = pending_monitor_picture_;
  screenshot_saved_ = true;
  detector_.adopt_current();
  reference_area_ = pending_area_;
  last_capture_time_ = clock.seconds();
  print_line("Captured screenshot: " + file_name_of(file));
  if (pending_skip_repeats_) {
    PictureSignature signature = signature_of(detector_.reference(), pending_compare_colour_);
    signature.file = file;
    signatures_colour_ = pending_compare_colour_;
    saved_signatures_.push_back(std::move(signature));
    if (saved_signatures_.size() > kRepeatsKept) saved_signatures_.erase(saved_signatures_.begin());
  }
}

void CaptureEngine::abandon_save() {
  if (pending_.empty()) return;
  pending_.pop_front();
  if (pending_.empty()) png_encoder_.release_working_memory();
}

void CaptureEngine::begin_single_shot(std::string_view screenshot_area,
                                      const std::filesystem::path& save_folder,
                                      const ScreenLayout& layout, platform::ScreenGrabber& grabber,
                                      const Clock& clock, const ClearScreenshotArea& clear_area) {
  if (pending_.size() >= kMaxPendingSaves) {
    throw std::runtime_error(std::to_string(pending_.size()) +
                             " captures are still being written to the disk");
  }
  const platform::ScreenRect rect = area_to_physical(parse_area(screenshot_area), layout);
  // A picture of its own: the file saved last keeps its picture until this one is written,
  // and a pass's file still being written may read from its picture.
  PendingSave pending;
  pending.folder = save_folder;
  pending.stem = capture_time_stem(clock.local_time()) + "_single";
  pending.single_shot = true;
  pending.rect = rect;
  grab_screenshot(rect, layout, grabber, clear_area, pending.picture);
  try {
    // Moving the file and the picture into the queue moves neither's bytes.
    pending.png = png_encoder_.encode_file(pending.picture);
    pending_.push_back(std::move(pending));
  } catch (...) {
    if (pending_.empty()) png_encoder_.release_working_memory();
    throw;
  }
}

std::filesystem::path CaptureEngine::take_single_shot(std::string_view screenshot_area,
                                                      const std::filesystem::path& save_folder,
                                                      const ScreenLayout& layout,
                                                      platform::ScreenGrabber& grabber,
                                                      const Clock& clock,
                                                      const ClearScreenshotArea& clear_area) {
  refuse_while_saving();
  begin_single_shot(screenshot_area, save_folder, layout, grabber, clock, clear_area);
  std::filesystem::path file;
  try {
    const PendingSave& pending = pending_.front();
    file = save_new_file(pending.folder, pending.stem, pending.png.pieces());
  } catch (...) {
    abandon_save();
    throw;
  }
  CaptureResult result;
  finish_save(file, clock, result);
  return file;
}

}  // namespace qmrk::capture
