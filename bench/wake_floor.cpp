// The least that a watch of ten passes a second can cost on this machine, for scripts/measure-cpu:
// what the machine charges for the wake-ups alone, and what a Qt program with a minimised
// window charges for the same wake-ups when each of them writes a metrics block as a pass does.
//
//   wake_floor bare             a process that only wakes every 100 ms
//   wake_floor window           a Qt window whose 100 ms timer does nothing (measured once
//                               minimised, as the watch is)
//   wake_floor window LOG_FILE  the same window, whose timer writes the eight lines of an
//                               unchanged pass to standard output and to LOG_FILE, each
//                               flushed at once
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

[[noreturn]] void wake_only() {
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Writes to the log file at each tick when it is given one.
int window_waking(int argc, char** argv, const char* log_path) {
  QApplication application(argc, argv);
  std::ofstream log;
  if (log_path) log.open(log_path, std::ios::binary | std::ios::app);
  if (log_path && !log) {
    std::fprintf(stderr, "wake_floor: cannot open %s\n", log_path);
    return 1;
  }
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("wake_floor"));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  for (int row = 0; row < 12; ++row) {
    layout->addWidget(new QLabel(QStringLiteral("Row %1").arg(row)));
  }
  window.setCentralWidget(content);
  window.show();
  constexpr std::string_view block =
      "\nChange Detection Metrics:\nTime since last capture: 12.30s\nChanged pixels: 0\n"
      "Total pixels: 2073600\nPercent changed: 0.00%\nThreshold (from sensitivity 50): 51.00%\n"
      "Significant change detected: False\n";
  // Re-armed at each tick, as the watch arms its next tick when a pass is done.
  QTimer tick;
  tick.setSingleShot(true);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (log_path) {
      std::fwrite(block.data(), 1, block.size(), stdout);
      std::fflush(stdout);
      log.write(block.data(), static_cast<std::streamsize>(block.size()));
      log.flush();
    }
    tick.start(100);
  });
  tick.start(100);
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "bare" && argc == 2) wake_only();
  if (mode == "window" && (argc == 2 || argc == 3)) {
    return window_waking(argc, argv, argc == 3 ? argv[2] : nullptr);
  }
  std::fprintf(stderr, "usage: wake_floor bare | wake_floor window [LOG_FILE]\n");
  return 2;
}
