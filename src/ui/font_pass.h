#pragma once

class QComboBox;
class QFont;
class QString;
class QWidget;

namespace qmrk::ui {

// A font of the named family at a point size, or, where that family is not installed (Segoe
// UI and Arial on most Linux desktops), the platform's UI font at the same size, so that the
// text looks at home instead of taking whatever family the font matcher finds.
QFont named_font(const QString& family, int points, bool bold = false);

// The regular style, set once at start-up before any window is built: every label, button,
// check box and entry without a font of its own, Arial 12, for the whole process, dialogs
// built later included; and the application's style, whose check boxes and button margins
// the font scale's pass sizes with the text.
void set_application_font();

// The font scale's pass over the main window: labels, check boxes, entries, the profile
// combobox and the menus take the default font; buttons take the button font through the
// program-wide button style (dialogs built later included); sliders, frames and section
// headings keep the fonts of their styles, and a combobox's drop-down list keeps its own.
// Throws std::out_of_range for a scale whose font size is no font size.
void apply_font_scaling(QWidget& main_window, double scale);

// Gives one widget (when it has a font of its own) and all its descendants the font.
void apply_font_to_widget(QWidget& widget, const QFont& font);

// The drop-down list of the combobox shows its entries in this font, whatever font the
// combobox itself is given later.
void set_list_font(QComboBox& combo, const QFont& font);

}  // namespace qmrk::ui
