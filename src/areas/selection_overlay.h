#pragma once

#include <QPoint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/overlay_window.h"
#include "core/screen_layout.h"

namespace qmrk {

// The almost transparent full-screen overlay, over every screen, on which the user drags a
// rectangle with the left mouse button. Built, it is shown at once, topmost with the keyboard
// focus. A release stores the dragged rectangle as area text (corners normalised, converted
// to logical pixels through the scale of the screen the rectangle was drawn on, truncated);
// Escape, or a release less than two pixels from the press in either direction, ends it
// without a selection. Either way it destroys itself.
class SelectionOverlay final : public OverlayWindow {
 public:
  // Receives the area text "x1,y1,x2,y2" in logical pixels.
  using SelectedHandler = std::function<void(std::string area_text)>;
  using FinishedHandler = std::function<void()>;

  static constexpr std::string_view kInstruction =
      "Click and drag to select area. Press Escape to cancel.";
  static constexpr std::string_view kDimensionTag = "dimension_text";

  // area_type says which area the selection is for ("screenshot", "monitor" or "ignore"); it
  // is kept for the owner and not interpreted here. layout holds the screens' display scales
  // at the moment of building. on_selected runs on a release ending a drag, before the overlay is
  // destroyed; on_finished runs after it is destroyed, on every road out (release, Escape, the
  // window manager closing it). Neither runs when the owner destroys the overlay first.
  // guides are rectangles outlined thinly for orientation (the monitor area while an ignored
  // area is drawn), in physical desktop pixels.
  SelectionOverlay(QWidget* owner, std::string area_type, ScreenLayout layout,
                   SelectedHandler on_selected, FinishedHandler on_finished,
                   const std::vector<platform::ScreenRect>& guides = {});

  const std::string& area_type() const { return area_type_; }
  const ScreenLayout& layout() const { return layout_; }
  bool selecting() const { return selecting_; }
  std::optional<OverlayCanvas::ItemId> selection_rect() const { return selection_rect_; }

  // The handlers of the left button and of Escape, with the pointer's position on the
  // desktop in physical pixels. Each may see the same event twice without harm: a repeated
  // press or motion redraws the same items, a repeated release finds no drag and does
  // nothing.
  void on_mouse_down(QPoint screen_position);
  void on_mouse_move(QPoint screen_position);
  void on_mouse_up(QPoint screen_position);
  void on_escape();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void finish();

  std::string area_type_;
  ScreenLayout layout_;
  SelectedHandler on_selected_;
  FinishedHandler on_finished_;
  QPoint start_;
  QPoint end_;
  bool selecting_ = false;
  std::optional<OverlayCanvas::ItemId> selection_rect_;
};

}  // namespace qmrk
