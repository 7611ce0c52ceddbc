// The program's timers on Qt's event loop: each fires once, in order, unless cancelled, and a
// chain of timers that start the next from the one that fired (the capture loop's ticks)
// keeps going.
#include "core/qt_timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>
#include <vector>

namespace qmrk {
namespace {

using std::chrono::milliseconds;

// Runs the event loop until `done` holds; fails after a generous time.
void run_until(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    ASSERT_LT(waited.elapsed(), 20000) << "the timers did not fire";
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
}

TEST(QtTimers, EachFiresOnceInTheOrderOfItsDelayUnlessCancelled) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  QtTimers timers;
  std::vector<std::string> fired;
  const Timers::Id late = timers.start(milliseconds(60), [&] { fired.push_back("late"); });
  const Timers::Id cancelled =
      timers.start(milliseconds(20), [&] { fired.push_back("cancelled"); });
  timers.start(milliseconds(0), [&] { fired.push_back("first"); });
  EXPECT_NE(late, cancelled);
  timers.cancel(cancelled);
  timers.cancel(cancelled);  // a second time: ignored
  timers.cancel(0);

  // A chain: every tick starts the next, and cancels a timer that would have fired meanwhile.
  int ticks = 0;
  Timers::Id spoiler = 0;
  std::function<void()> tick = [&] {
    ++ticks;
    timers.cancel(spoiler);
    spoiler = timers.start(milliseconds(1), [&] { fired.push_back("spoiler"); });
    timers.cancel(spoiler);
    if (ticks < 5) timers.start(milliseconds(1), tick);
  };
  timers.start(milliseconds(1), tick);
  run_until([&] { return fired.size() >= 2 && ticks == 5; });
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "late"}));
  EXPECT_EQ(ticks, 5);

  timers.cancel(late);  // already fired: ignored
  bool again = false;
  timers.start(milliseconds(0), [&] { again = true; });
  run_until([&] { return again; });
  EXPECT_EQ(fired.size(), 2u);
}

}  // namespace
}  // namespace qmrk
