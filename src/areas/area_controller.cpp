#include "areas/area_controller.h"

#include <exception>

#include "core/area_text.h"

namespace qmrk {

AreaController::AreaController(FormState& form, Timers& timers, AreaView& view,
                               std::function<ScreenLayout()> screen_layout)
    : form_(form), timers_(timers), view_(view), screen_layout_(std::move(screen_layout)) {}

void AreaController::begin_area_selection(const std::string& area_type) {
  const std::string geometry = view_.minimize_window();
  // The geometry from before minimising travels with the callback, so the overlay can bring the
  // window back there. The callback also holds this controller, which must still exist when it
  // runs.
  timers_.start(std::chrono::milliseconds(1000),
                [this, area_type, geometry] { start_area_selection(area_type, geometry); });
}

void AreaController::start_area_selection(const std::string& area_type,
                                          const std::string& restore_geometry) {
  const ScreenLayout layout = screen_layout_();
  std::function<void(std::string)> store;
  std::vector<platform::ScreenRect> guides;
  if (area_type == "ignore") {
    guides = ignore_guides(layout);
    store = [this](std::string area_text) {
      std::vector<std::string> areas = form_.ignore_areas.get();
      areas.push_back(std::move(area_text));
      form_.ignore_areas.set(std::move(areas));
    };
  } else {
    Observable<std::string>& area =
        area_type == "screenshot" ? form_.screenshot_area_var : form_.monitor_area_var;
    store = [&area](std::string area_text) { area.set(std::move(area_text)); };
  }
  view_.open_selection_overlay(area_type, layout, std::move(store), restore_geometry, guides);
}

// An ignored area is drawn inside the monitor area: the overlay shows where that lies, and the
// areas ignored already.
std::vector<platform::ScreenRect> AreaController::ignore_guides(const ScreenLayout& layout) const {
  std::vector<std::string> shown = form_.ignore_areas.get();
  shown.insert(shown.begin(), form_.monitor_area_var.get());
  std::vector<platform::ScreenRect> guides;
  for (const std::string& text : shown) {
    try {
      guides.push_back(area_to_physical(parse_area(text), layout));
    } catch (const std::exception&) {
      // Unset or unreadable: nothing to show.
    }
  }
  return guides;
}

void AreaController::clear_ignore_areas() { form_.ignore_areas.set({}); }

void AreaController::copy_screenshot_area() {
  form_.monitor_area_var.set(form_.screenshot_area_var.get());
}

void AreaController::show_areas() {
  view_.open_area_display(screen_layout_,
                          {form_.screenshot_area_var.get(), form_.monitor_area_var.get(),
                           form_.ignore_areas.get()});
}

}  // namespace qmrk
