#pragma once

#include <QRect>
#include <functional>
#include <memory>

class QWidget;

namespace qmrk::ui {

// Takes a top-level window off the screen for a grab of `area` (screen pixels) when it covers
// part of it, and returns once the window and its frame are gone from the screen and what lay
// below has had a moment to show (events other than the user's input are handled meanwhile).
// When the handle goes, `bring_back` runs, unless the window is gone by then or `may_return`
// says no. Returns nothing when the window is hidden, minimised or elsewhere.
std::shared_ptr<void> hide_for_grab(QWidget& window, const QRect& area,
                                    std::function<void()> bring_back,
                                    std::function<bool()> may_return);

}  // namespace qmrk::ui
