#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "core/timers.h"

namespace qmrk::ui {

// How often the window draws what a watch tells it. A watch reports every pass, ten a second,
// and every drawing of the window is itself a change on the screen it watches (and work for
// the X server); so while paced, the parts (the status line, the change meter, the counter)
// are drawn together at most once a second, each with its newest value: what changed after a
// quiet second as soon as the event that changed it is done, what changes later in that second
// at its end. Not paced, every change is drawn at once. While held (the window minimised)
// nothing is drawn, and the newest of each part is drawn when the hold ends.
class DrawPace {
 public:
  enum class Part : std::size_t { status_line, change_meter, counter, count };

  // Without timers nothing is paced.
  explicit DrawPace(Timers* timers = nullptr) : timers_(timers) {}
  ~DrawPace();
  DrawPace(const DrawPace&) = delete;
  DrawPace& operator=(const DrawPace&) = delete;

  void set_timers(Timers& timers) { timers_ = &timers; }
  // Ending the pacing draws what waits.
  void set_paced(bool paced);
  void set_held(bool held);
  // Draws one part's newest value, now or with the next drawing; a later call for the same
  // part replaces what waits.
  void draw(Part part, std::function<void()> drawing);
  // Draws it now, with everything that waits: what the user did (a start, a pause) shows at
  // once. What changes after it is drawn as after a quiet second.
  void draw_now(Part part, std::function<void()> drawing);

 private:
  void draw_waiting();
  bool anything_waits() const;
  void schedule(std::chrono::milliseconds delay);
  void cancel();

  Timers* timers_;
  std::array<std::function<void()>, static_cast<std::size_t>(Part::count)> waiting_;
  // The next drawing: as soon as the present event is done, or a second after the last one.
  Timers::Id next_drawing_ = 0;
  bool paced_ = false;
  bool held_ = false;
};

}  // namespace qmrk::ui
