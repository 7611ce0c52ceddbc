#pragma once

#include <QRect>
#include <functional>
#include <memory>

class QWidget;

namespace qmrk::ui {

// Takes a top-level window off the screen for a grab of `area` (screen pixels) when it or its
// frame covers part of it, and returns once the window manager has taken the frame off the
// screen (events other than the user's input are handled meanwhile; a window manager that
// does not answer within two seconds holds it up no longer). When the handle goes, the window
// comes back exactly as it stood: its frame at the same place, the same size, the same state
// (maximised, full screen), and then `bring_back` runs, unless the window is gone by then or
// `may_return` says no. Returns nothing when the window is hidden, minimised or elsewhere.
std::shared_ptr<void> hide_for_grab(QWidget& window, const QRect& area,
                                    std::function<void()> bring_back,
                                    std::function<bool()> may_return);

}  // namespace qmrk::ui
