#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPointF>
#include <QString>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QPainter;

namespace qmrk {

// The lettering of every text on the overlays, and their yellow (#FFFF00).
QFont overlay_font();
QColor overlay_yellow();
QString to_qstring(std::string_view text);

// Where a text item's position lies on its text: its centre, or the middle of its left edge.
enum class TextAnchor { center, west };

// An outlined rectangle between two corners in either order, unfilled or filled with a
// pattern (a hatching) that leaves what lies below it visible.
struct CanvasRectangle {
  QPointF corner1;
  QPointF corner2;
  QPen outline;
  QBrush fill = Qt::NoBrush;
};

// A text of one or more lines, each line centred on the others.
struct CanvasText {
  QPointF position;
  TextAnchor anchor = TextAnchor::center;
  QString text;
  QColor color;
  QFont font;
};

// The drawn items of an overlay in drawing order (a later item lies above an earlier one),
// in the screen's physical pixels. An item may carry a tag by which it is found and removed.
class OverlayCanvas {
 public:
  using ItemId = int;
  struct Item {
    ItemId id = 0;
    std::variant<CanvasRectangle, CanvasText> shape;
    std::string tag;
  };

  ItemId add_rectangle(CanvasRectangle rectangle, std::string tag = {});
  ItemId add_text(CanvasText text, std::string tag = {});
  // Throws std::invalid_argument when id names no rectangle of this canvas.
  void set_corners(ItemId id, QPointF corner1, QPointF corner2);
  // An id that names no item is ignored.
  void remove(ItemId id);
  void remove_tagged(std::string_view tag);

  const Item* find(ItemId id) const;
  std::vector<const Item*> tagged(std::string_view tag) const;
  const std::vector<Item>& items() const { return items_; }

  void paint(QPainter& painter) const;

 private:
  ItemId add(decltype(Item::shape) shape, std::string tag);

  std::vector<Item> items_;
  ItemId next_id_ = 1;
};

}  // namespace qmrk
