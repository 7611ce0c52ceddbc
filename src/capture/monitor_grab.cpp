#include "capture/monitor_grab.h"

#include <algorithm>

namespace qmrk::capture {
namespace {

bool is_empty(const platform::ScreenRect& rect) { return rect.width() <= 0 || rect.height() <= 0; }

}  // namespace

AreaGrab plan_area_grab(const platform::ScreenDamage& damage, const platform::ScreenRect& area,
                        std::span<const platform::ScreenRect> left_out) {
  if (damage.unknown || damage.rects.size() > kFloodedRects) return {};
  AreaGrab grab{AreaGrab::Kind::nothing, {}};
  const auto unlooked_at = [left_out](const platform::ScreenRect& part) {
    return std::any_of(left_out.begin(), left_out.end(), [&part](const platform::ScreenRect& out) {
      return part.x1 >= out.x1 && part.y1 >= out.y1 && part.x2 <= out.x2 && part.y2 <= out.y2;
    });
  };
  for (const platform::ScreenRect& rect : damage.rects) {
    const platform::ScreenRect inside = platform::intersect(rect, area);
    if (!is_empty(inside) && !unlooked_at(inside)) grab.parts.push_back(inside);
  }
  if (grab.parts.empty()) return grab;
  grab.kind = AreaGrab::Kind::parts;
  if (grab.parts.size() > kMaxGrabParts) {
    platform::ScreenRect box = grab.parts.front();
    for (const platform::ScreenRect& part : grab.parts) {
      box = {std::min(box.x1, part.x1), std::min(box.y1, part.y1), std::max(box.x2, part.x2),
             std::max(box.y2, part.y2)};
    }
    grab.parts.assign(1, box);
  }
  return grab;
}

ColumnSpan MonitorGrab::update(platform::ScreenGrabber& grabber, const platform::ScreenRect& area,
                               double now, platform::RgbImage& image,
                               std::vector<std::uint8_t>& changed_rows,
                               std::span<const platform::ScreenRect> left_out) {
  // First: what is drawn while the grab below runs then shows in the next report.
  const AreaGrab plan = plan_area_grab(grabber.take_damage(), area, left_out);
  const bool kept = kept_area_ == area && image.width == area.width() &&
                    image.height == area.height() &&
                    changed_rows.size() == static_cast<std::size_t>(area.height());
  kept_area_.reset();
  ColumnSpan columns;
  if (!kept || plan.kind == AreaGrab::Kind::whole || now - last_whole_grab_ >= kWholeGrabSeconds) {
    grabber.grab_into(area, image, changed_rows);
    last_whole_grab_ = now;
  } else if (plan.kind == AreaGrab::Kind::parts) {
    grabber.grab_parts_into(area, plan.parts, image, changed_rows);
    // Only the parts were grabbed again; every other pixel is as it was.
    columns = {area.width(), 0};
    for (const platform::ScreenRect& part : plan.parts) {
      columns = {std::min(columns.first, part.x1 - area.x1),
                 std::max(columns.last, part.x2 - area.x1)};
    }
  } else {
    std::fill(changed_rows.begin(), changed_rows.end(), 0);
  }
  kept_area_ = area;
  return columns;
}

}  // namespace qmrk::capture
