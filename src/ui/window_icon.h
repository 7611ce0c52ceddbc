#pragma once

#include <filesystem>
#include <string_view>

class QWidget;

namespace qmrk {

// The icon file beside the executable that a build takes as its window icon: "app.ico" on
// Windows, where installers ship it; none elsewhere, where the program's own mark is built
// in (the desktop's icon theme holds the same drawing for menus and launchers).
inline constexpr std::string_view kWindowIconFile = QMRK_WINDOW_ICON_FILE;

// Gives the main window its icon. With an icon file: that file from app_dir, or the line
// "Icon file not found at: " and the toolkit's default icon when it is missing. Without one:
// the built-in mark, at every size a window manager or task switcher may ask for.
void set_window_icon(QWidget& window, const std::filesystem::path& app_dir,
                     std::string_view icon_file = kWindowIconFile);

}  // namespace qmrk
