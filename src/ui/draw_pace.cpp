#include "ui/draw_pace.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qmrk::ui {

namespace {
constexpr auto kSoon = std::chrono::milliseconds(0);
constexpr auto kOneDrawingIn = std::chrono::milliseconds(1000);
}  // namespace

DrawPace::~DrawPace() { cancel(); }

void DrawPace::cancel() {
  if (timers_ != nullptr) timers_->cancel(next_drawing_);
  next_drawing_ = 0;
}

bool DrawPace::anything_waits() const {
  return std::any_of(waiting_.begin(), waiting_.end(),
                     [](const std::function<void()>& drawing) { return bool(drawing); });
}

void DrawPace::set_paced(bool paced) {
  if (paced == paced_) return;
  paced_ = paced;
  if (paced_) return;
  cancel();
  if (!held_) draw_waiting();
}

void DrawPace::set_held(bool held) {
  if (held == held_) return;
  held_ = held;
  if (held_) return;
  cancel();
  draw_waiting();
  if (paced_) schedule(kOneDrawingIn);
}

void DrawPace::draw(Part part, std::function<void()> drawing) {
  waiting_[static_cast<std::size_t>(part)] = std::move(drawing);
  if (held_ || next_drawing_ != 0) return;
  if (!paced_ || timers_ == nullptr) {
    draw_waiting();
    return;
  }
  schedule(kSoon);
}

void DrawPace::draw_now(Part part, std::function<void()> drawing) {
  waiting_[static_cast<std::size_t>(part)] = std::move(drawing);
  if (held_) return;
  cancel();
  draw_waiting();
}

void DrawPace::draw_waiting() {
  for (std::function<void()>& drawing : waiting_) {
    if (!drawing) continue;
    const std::function<void()> now = std::move(drawing);
    drawing = nullptr;
    now();
  }
}

void DrawPace::schedule(std::chrono::milliseconds delay) {
  if (timers_ == nullptr) return;
  next_drawing_ = timers_->start(delay, [this] {
    next_drawing_ = 0;
    if (held_ || !anything_waits()) return;
    draw_waiting();
    if (paced_) schedule(kOneDrawingIn);
  });
}

}  // namespace qmrk::ui
