#pragma once

class QFont;
class QWidget;

namespace qmrk::ui {

// The font scale's pass over the main window: labels, entries, the profile combobox and the
// menus take the default font; buttons take the button font through the program-wide
// button style (dialogs built later included); check boxes, sliders, frames and section
// headings keep the fonts of their styles.
// Throws std::out_of_range for a scale whose font size is no font size.
void apply_font_scaling(QWidget& main_window, double scale);

// Gives one widget (when it has a font of its own) and all its descendants the font.
void apply_font_to_widget(QWidget& widget, const QFont& font);

}  // namespace qmrk::ui
