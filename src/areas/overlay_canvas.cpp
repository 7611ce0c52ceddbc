/*
 * Keeps an ordered list of rectangles and texts and paints it with Qt. Adding an item returns an
 * id, by which a rectangle's corners can later be moved or an item removed; tags do the same for
 * groups. Nothing here triggers a repaint: changes show only when paint next runs over the list.
 */
#include "areas/overlay_canvas.h"

#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qmrk {
namespace {

// Text is laid out in a box far larger than any screen, aligned to the anchor point, so that
// Qt's own alignment places every line without measuring.
constexpr double kTextBox = 100000.0;

// The box must agree with text_alignment: centred text at (960, 50) gets a box starting at
// (-49040, -49950), whose middle is the anchor again.
QRectF text_box(const CanvasText& text) {
  const QPointF& at = text.position;
  switch (text.anchor) {
    case TextAnchor::west:
      return {at.x(), at.y() - kTextBox / 2, kTextBox, kTextBox};
    case TextAnchor::center:
      break;
  }
  return {at.x() - kTextBox / 2, at.y() - kTextBox / 2, kTextBox, kTextBox};
}

// The pointer leads into the vector itself, so adding or removing items can invalidate it.
template <typename Items>
auto* find_item(Items& items, OverlayCanvas::ItemId id) {
  const auto item = std::find_if(items.begin(), items.end(),
                                 [id](const auto& candidate) { return candidate.id == id; });
  return item == items.end() ? nullptr : &*item;
}

int text_alignment(TextAnchor anchor) {
  return anchor == TextAnchor::west ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter;
}

void paint_shape(QPainter& painter, const CanvasRectangle& rectangle) {
  painter.setPen(rectangle.outline);
  painter.setBrush(rectangle.fill);
  // Corners may come in either order: (300, 200) and (100, 50) become a 200 by 150 rectangle at
  // (100, 50).
  painter.drawRect(QRectF(rectangle.corner1, rectangle.corner2).normalized());
}

void paint_shape(QPainter& painter, const CanvasText& text) {
  painter.setPen(text.color);
  painter.setFont(text.font);
  painter.drawText(text_box(text), text_alignment(text.anchor), text.text);
}

}  // namespace

QFont overlay_font() { return QFont(QStringLiteral("Arial"), 14, QFont::Bold); }

QColor overlay_yellow() { return QColor(0xFF, 0xFF, 0x00); }

QString to_qstring(std::string_view text) {
  // The length is passed because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

OverlayCanvas::ItemId OverlayCanvas::add(decltype(Item::shape) shape, std::string tag) {
  // Ids only count up, so a removed item's id does not come to mean a later item.
  const ItemId id = next_id_++;
  items_.push_back(Item{id, std::move(shape), std::move(tag)});
  return id;
}

OverlayCanvas::ItemId OverlayCanvas::add_rectangle(CanvasRectangle rectangle, std::string tag) {
  return add(std::move(rectangle), std::move(tag));
}

OverlayCanvas::ItemId OverlayCanvas::add_text(CanvasText text, std::string tag) {
  return add(std::move(text), std::move(tag));
}

void OverlayCanvas::set_corners(ItemId id, QPointF corner1, QPointF corner2) {
  Item* item = find_item(items_, id);
  // An unknown id and a text's id both end as null here, and throw before any corner changes.
  auto* rectangle = item == nullptr ? nullptr : std::get_if<CanvasRectangle>(&item->shape);
  if (rectangle == nullptr) {
    throw std::invalid_argument("canvas item " + std::to_string(id) + " is not a rectangle");
  }
  rectangle->corner1 = corner1;
  rectangle->corner2 = corner2;
}

void OverlayCanvas::remove(ItemId id) {
  std::erase_if(items_, [id](const Item& item) { return item.id == id; });
}

void OverlayCanvas::remove_tagged(std::string_view tag) {
  std::erase_if(items_, [tag](const Item& item) { return item.tag == tag; });
}

const OverlayCanvas::Item* OverlayCanvas::find(ItemId id) const { return find_item(items_, id); }

std::vector<const OverlayCanvas::Item*> OverlayCanvas::tagged(std::string_view tag) const {
  std::vector<const Item*> found;
  for (const Item& item : items_) {
    if (item.tag == tag) found.push_back(&item);
  }
  return found;
}

void OverlayCanvas::paint(QPainter& painter) const {
  for (const Item& item : items_) {
    // The variant's type picks the paint_shape overload, so a new kind of shape needs its own.
    std::visit([&painter](const auto& shape) { paint_shape(painter, shape); }, item.shape);
  }
}

}  // namespace qmrk
