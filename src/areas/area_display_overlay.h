#pragma once

#include <QColor>
#include <QRectF>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/overlay_window.h"
#include "core/area_text.h"
#include "core/screen_layout.h"

namespace qmrk {

// The dimmed full-screen overlay, over every screen, that outlines the screenshot area and
// the monitor area at their physical position, each labelled with its name and logical size,
// and shows the ignored areas hatched. Built, it is shown at once with the keyboard focus; a
// left click or any key destroys it.
class AreaDisplayOverlay final : public OverlayWindow {
 public:
  using ClosedHandler = std::function<void()>;

  static constexpr std::string_view kCentreText =
      "Screenshot Area and Monitor Area\nPress any key or click to close";

  // The areas are area texts in logical pixels; layout holds the screens' display scales at
  // the moment of building. An empty area or the placeholder is left out; one that is not
  // four integers is left out with a diagnostic line. on_closed runs after the overlay is
  // destroyed by a click, a key or the window manager; not when the owner destroys it first.
  AreaDisplayOverlay(QWidget* owner, ScreenLayout layout, const std::string& screenshot_area,
                     const std::string& monitor_area, const std::vector<std::string>& ignore_areas,
                     ClosedHandler on_closed);

  const ScreenLayout& layout() const { return layout_; }

  // Outlines one area and writes "{label} ({width}x{height})" inside its top-left corner, or as
  // many lines lower as it takes not to be written over a label drawn before (the monitor
  // area "Same as Screenshot" has both labels at one corner).
  void draw_area(std::string_view area_str, const QColor& color, std::string_view label);
  // Outlines one ignored area thinly and hatches it.
  void draw_ignored_area(std::string_view area_str, const QColor& color);
  void close_window();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The area, when it is set and can be read; one that cannot is reported.
  static std::optional<AreaRect> read_area(std::string_view area_str);

  ScreenLayout layout_;
  ClosedHandler on_closed_;
  // Where the labels drawn so far stand on the canvas.
  std::vector<QRectF> label_places_;
};

}  // namespace qmrk
