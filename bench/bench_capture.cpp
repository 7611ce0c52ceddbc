// Capture passes on a virtual display, each beside the simple way of doing the same: a Qt
// grab, converted and blurred every pass, against a reference blurred once. Run by
// scripts/bench at 1920x1080 and 3840x2160. Each pass is timed on its own; the counters give
// the median and the 90th percentile of the passes in milliseconds. The PNG encoder runs with
// 1, 2, 4 and 8 threads, beside libpng's default settings; every PNG a benchmark writes is
// decoded afterwards and compared with the pixels it was made of.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/png_encoder.h"
#include "core/area_text.h"
#include "core/clock.h"
#include "painted_window.h"

namespace {

namespace fs = std::filesystem;
using qmrk::platform::RgbImage;
using qmrk::platform::ScreenRect;

QSize screen_size() { return QGuiApplication::primaryScreen()->geometry().size(); }

// A desktop-like picture: a window with a title bar, a side panel, lines of text in two
// colours and a photograph-like patch of smooth colour with noise.
QImage make_desktop(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  const double unit = width / 1920.0;
  const auto u = [unit](double value) { return static_cast<int>(std::lround(value * unit)); };
  QPainter painter(&image);
  painter.fillRect(0, 0, width, height, QColor("#2b5797"));
  const int left = width / 20;
  const int top = height / 20;
  const int window_width = width * 9 / 10;
  const int window_height = height * 9 / 10;
  painter.fillRect(left, top, window_width, window_height, QColor("#f3f3f3"));
  QLinearGradient title(left, top, left, top + u(32));
  title.setColorAt(0, QColor("#dfe6f0"));
  title.setColorAt(1, QColor("#c5d0e0"));
  painter.fillRect(left, top, window_width, u(32), title);
  painter.fillRect(left, top + u(32), u(220), window_height - u(32), QColor("#e8e8e8"));
  QFont font("Liberation Sans");
  font.setPixelSize(u(14));
  painter.setFont(font);
  std::mt19937 random(1);
  const char* words[] = {"capture", "screen", "monitor", "area",    "the",   "of",
                         "and",     "pixels", "change",  "folder",  "saved", "window",
                         "quick",   "brown",  "fox",     "interval"};
  for (int y = top + u(50); y < top + window_height - u(20); y += u(20)) {
    QString line;
    const int count = 5 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) line += QString(words[random() % 16]) + ' ';
    painter.setPen(QColor(random() % 2 != 0 ? "#202020" : "#1a4f9c"));
    painter.drawText(left + u(240), y, line);
    if (random() % 4 == 0) painter.drawText(left + u(12), y, words[random() % 16]);
  }
  painter.end();
  std::normal_distribution<double> noise(0, 6);
  const int photo_x = left + window_width - u(460);
  const int photo_y = top + u(60);
  for (int y = 0; y < u(260); ++y) {
    auto* row = image.scanLine(photo_y + y) + static_cast<std::size_t>(photo_x) * 3;
    for (int x = 0; x < u(400); ++x) {
      const double channels[] = {120 + 80 * std::sin(x * 0.02 / unit),
                                 140 + 60 * std::cos(y * 0.03 / unit),
                                 90 + 50 * std::sin((x + y) * 0.01 / unit)};
      for (int c = 0; c < 3; ++c) {
        row[3 * x + c] =
            static_cast<std::uint8_t>(std::clamp(channels[c] + noise(random), 0.0, 255.0));
      }
    }
  }
  return image;
}

RgbImage to_rgb(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  RgbImage rgb{image.width(), image.height(), {}};
  rgb.rgb.reserve(static_cast<std::size_t>(image.width()) * image.height() * 3);
  for (int y = 0; y < image.height(); ++y) {
    rgb.rgb.insert(rgb.rgb.end(), image.constScanLine(y),
                   image.constScanLine(y) + static_cast<std::size_t>(image.width()) * 3);
  }
  return rgb;
}

// The pixels of PNG bytes by Qt's decoder (libpng); an empty image when they do not decode.
RgbImage decode_png(const QByteArray& bytes) {
  QImage image;
  if (!image.loadFromData(bytes, "PNG")) return {};
  return to_rgb(image);
}

RgbImage decode_png(const std::vector<std::uint8_t>& bytes) {
  return decode_png(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size())));
}

RgbImage decode_png_file(const fs::path& file) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return {};
  return decode_png(in.readAll());
}

bool same_pixels(const RgbImage& a, const RgbImage& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

RgbImage solid(int width, int height, std::uint8_t value) {
  return RgbImage{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, value)};
}

// The desktop picture on the whole screen.
class Desktop {
 public:
  Desktop()
      : size_(screen_size()),
        window_(0, 0, size_.width(), size_.height()),
        picture_(to_rgb(make_desktop(size_.width(), size_.height()))) {
    window_.paint(picture_);
  }
  const RgbImage& picture() const { return picture_; }
  std::string area() const {
    return "0,0," + std::to_string(size_.width()) + "," + std::to_string(size_.height());
  }

 private:
  QSize size_;
  qmrk::testing::PaintedWindow window_;
  RgbImage picture_;
};

// The diagnostic lines of the passes go to /dev/null while a benchmark runs.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(1)) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Times each pass on its own and reports the median and 90th percentile.
class PassTimer {
 public:
  template <typename Fn>
  void time(benchmark::State& state, Fn pass) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    times_.push_back(seconds * 1000);
  }
  void report(benchmark::State& state) {
    std::sort(times_.begin(), times_.end());
    if (times_.empty()) return;
    state.counters["median_ms"] = times_[times_.size() / 2];
    state.counters["p90_ms"] = times_[times_.size() * 9 / 10];
  }

 private:
  std::vector<double> times_;
};

// The simple way of one comparison: the new picture to grey and blurred, against the
// reference as it was made grey and blurred once, when it was taken.
cv::Mat grey_blurred(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat grey(rgb.height(), rgb.width(), CV_8UC1);
  for (int y = 0; y < rgb.height(); ++y) {
    const std::uint8_t* in = rgb.constScanLine(y);
    auto* out = grey.ptr<std::uint8_t>(y);
    for (int x = 0; x < rgb.width(); ++x, in += 3) {
      out[x] = static_cast<std::uint8_t>(
          (in[0] * 19595U + in[1] * 38470U + in[2] * 7471U + 0x8000U) >> 16);
    }
  }
  cv::Mat blurred;
  cv::GaussianBlur(grey, blurred, cv::Size(7, 7), 1.0, 1.0);
  return blurred;
}

std::int64_t compare_simply(const QImage& current, const cv::Mat& reference_blurred) {
  cv::Mat difference;
  cv::absdiff(grey_blurred(current), reference_blurred, difference);
  return cv::countNonZero(difference > 10);
}

QImage qt_grab(const ScreenRect& rect) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, rect.x1, rect.y1, rect.width(), rect.height())
      .toImage();
}

struct Engine {
  explicit Engine(unsigned png_threads = 0) : engine(clock.seconds(), png_threads) {
    folder = fs::temp_directory_path() / ("qmrk_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  qmrk::SystemClock clock;
  qmrk::capture::CaptureEngine engine;
  std::unique_ptr<qmrk::platform::ScreenGrabber> grabber = qmrk::platform::make_screen_grabber();
  fs::path folder;
  ~Engine() { fs::remove_all(folder); }
  bool pass(const std::string& monitor, const std::string& screenshot,
            const std::vector<std::string>& ignore_areas = {}) {
    return engine
        .perform_capture({monitor, screenshot, 50, folder, qmrk::ScreenLayout::with_one_scale(1.0),
                          ignore_areas},
                         *grabber, clock)
        .saved;
  }
};

ScreenRect full_screen() { return {0, 0, screen_size().width(), screen_size().height()}; }

void BM_UnchangedPass(benchmark::State& state) {
  const Desktop desktop;
  Engine engine;
  PassTimer timer;
  QuietStdout quiet;
  engine.pass(desktop.area(), desktop.area());  // the first pass saves the reference
  for (auto _ : state) {
    timer.time(state, [&] {
      if (engine.pass(desktop.area(), desktop.area())) state.SkipWithError("a still screen saved");
    });
  }
  timer.report(state);
}

// The grab alone, into a kept image, on a still screen: the floor under every pass.
void BM_GrabOnly(benchmark::State& state) {
  const Desktop desktop;
  const auto grabber = qmrk::platform::make_screen_grabber();
  RgbImage image;
  std::vector<std::uint8_t> changed_rows;
  grabber->grab_into(full_screen(), image, changed_rows);
  PassTimer timer;
  for (auto _ : state)
    timer.time(state, [&] { grabber->grab_into(full_screen(), image, changed_rows); });
  timer.report(state);
}

void BM_UnchangedPass_Simple(benchmark::State& state) {
  const Desktop desktop;
  const cv::Mat reference = grey_blurred(qt_grab(full_screen()));
  PassTimer timer;
  for (auto _ : state) {
    timer.time(state, [&] {
      if (compare_simply(qt_grab(full_screen()), reference) != 0) state.SkipWithError("changed");
    });
  }
  timer.report(state);
}

// A text caret blinking in the text: two pixels by twenty, on in one pass, off in the next.
class Caret {
 public:
  Caret() : window_(screen_size().width() / 3, screen_size().height() / 2, 2, 20) {}
  void toggle() {
    on_ = !on_;
    window_.paint(solid(2, 20, on_ ? 0 : 0xf3));
  }

 private:
  qmrk::testing::PaintedWindow window_;
  bool on_ = false;
};

void BM_CaretPass(benchmark::State& state) {
  const Desktop desktop;
  Caret caret;
  caret.toggle();
  Engine engine;
  PassTimer timer;
  QuietStdout quiet;
  engine.pass(desktop.area(), desktop.area());
  for (auto _ : state) {
    caret.toggle();
    timer.time(state, [&] {
      if (engine.pass(desktop.area(), desktop.area())) state.SkipWithError("a caret saved");
    });
  }
  timer.report(state);
}

// As many ignored areas as the argument, small and overlapping, in a grid over the screen
// away from the caret: a pass costs the same with one as with a thousand.
std::vector<std::string> ignored_grid(int count) {
  std::vector<std::string> areas;
  const QSize size = screen_size();
  for (int i = 0; i < count; ++i) {
    const int x = (i % 40) * size.width() / 40;
    const int y = (i / 40) * size.height() / 100;
    areas.push_back(std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(x + size.width() / 30) + "," +
                    std::to_string(y + size.height() / 80));
  }
  return areas;
}

void BM_CaretPass_Ignoring(benchmark::State& state) {
  const Desktop desktop;
  Caret caret;
  caret.toggle();
  Engine engine;
  PassTimer timer;
  QuietStdout quiet;
  const std::vector<std::string> ignored = ignored_grid(static_cast<int>(state.range(0)));
  engine.pass(desktop.area(), desktop.area(), ignored);
  for (auto _ : state) {
    caret.toggle();
    timer.time(state, [&] {
      if (engine.pass(desktop.area(), desktop.area(), ignored)) {
        state.SkipWithError("a caret saved");
      }
    });
  }
  timer.report(state);
}

void BM_CaretPass_Simple(benchmark::State& state) {
  const Desktop desktop;
  Caret caret;
  caret.toggle();
  const cv::Mat reference = grey_blurred(qt_grab(full_screen()));
  PassTimer timer;
  for (auto _ : state) {
    caret.toggle();
    timer.time(state, [&] {
      benchmark::DoNotOptimize(compare_simply(qt_grab(full_screen()), reference));
    });
  }
  timer.report(state);
}

// A small monitor area that changes every pass, so every pass saves the whole screen.
class Flasher {
 public:
  Flasher() : window_(0, 0, 64, 64) {}
  void toggle() {
    on_ = !on_;
    window_.paint(solid(64, 64, on_ ? 0 : 255));
  }
  std::string area() const { return "0,0,64,64"; }
  // What the screen shows after the toggle of pass `pass` (0, 1, 2, ...), over `desktop`.
  static RgbImage screen_after(const RgbImage& desktop, int pass) {
    RgbImage screen = desktop;
    const std::uint8_t value = pass % 2 == 0 ? 0 : 255;
    for (int y = 0; y < 64; ++y) {
      std::fill_n(screen.rgb.begin() + static_cast<std::ptrdiff_t>(y) * screen.width * 3, 64 * 3,
                  value);
    }
    return screen;
  }

 private:
  qmrk::testing::PaintedWindow window_;
  bool on_ = false;
};

// Decodes every PNG file in the folder, the n-th in the order of their names' counters, and
// compares it with expected(n); any that differs or does not decode fails the benchmark.
template <typename Expected>
void check_saved_files(benchmark::State& state, const fs::path& folder, Expected expected) {
  std::vector<std::pair<int, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().stem().string();
    files.emplace_back(std::stoi(name.substr(name.rfind('_') + 1)), entry.path());
  }
  std::sort(files.begin(), files.end());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!same_pixels(decode_png_file(files[i].second), expected(static_cast<int>(i)))) {
      state.SkipWithError(
          ("a saved PNG does not decode to its pixels: " + files[i].second.filename().string())
              .c_str());
      return;
    }
  }
  state.counters["files_checked"] = static_cast<double>(files.size());
}

std::vector<std::uint8_t> libpng_default(const RgbImage& image) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* buffer = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        buffer->insert(buffer->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::size_t libpng_default_size(const RgbImage& image) { return libpng_default(image).size(); }

// A saved pass: grab, PNG with as many threads as the argument, fsync.
void BM_SavedPass(benchmark::State& state) {
  const Desktop desktop;
  Flasher flasher;
  Engine engine(static_cast<unsigned>(state.range(0)));
  PassTimer timer;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      flasher.toggle();
      timer.time(state, [&] {
        if (!engine.pass(flasher.area(), desktop.area())) state.SkipWithError("nothing saved");
      });
    }
  }
  timer.report(state);
  check_saved_files(state, engine.folder,
                    [&](int pass) { return Flasher::screen_after(desktop.picture(), pass); });
  // The size of what was saved against libpng's default settings for the same picture.
  const RgbImage saved = engine.grabber->grab(full_screen());
  qmrk::capture::PngEncoder encoder(static_cast<unsigned>(state.range(0)));
  const double ours = static_cast<double>(encoder.encode(saved).size());
  const double libpng = static_cast<double>(libpng_default_size(saved));
  state.counters["png_kB"] = ours / 1000;
  state.counters["libpng_default_kB"] = libpng / 1000;
  state.counters["size_ratio"] = ours / libpng;
}

void BM_SavedPass_Simple(benchmark::State& state) {
  const Desktop desktop;
  Flasher flasher;
  const fs::path folder =
      fs::temp_directory_path() / ("qmrk_bench_simple_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  PassTimer timer;
  int count = 0;
  for (auto _ : state) {
    flasher.toggle();
    timer.time(state, [&] {
      const QString file = QString::fromStdString(
          (folder / ("capture_" + std::to_string(count++) + ".png")).string());
      if (!qt_grab(full_screen()).save(file, "PNG")) state.SkipWithError("cannot save");
    });
  }
  timer.report(state);
  check_saved_files(state, folder,
                    [&](int pass) { return Flasher::screen_after(desktop.picture(), pass); });
  fs::remove_all(folder);
}

// The encoders alone, on the desktop picture: ours with as many threads as the argument.
void BM_EncodePng(benchmark::State& state) {
  const RgbImage image = to_rgb(make_desktop(screen_size().width(), screen_size().height()));
  qmrk::capture::PngEncoder encoder(static_cast<unsigned>(state.range(0)));
  PassTimer timer;
  std::vector<std::vector<std::uint8_t>> outputs;
  for (auto _ : state) {
    timer.time(state, [&] { benchmark::DoNotOptimize(encoder.encode(image).data()); });
    outputs.push_back(encoder.encode(image));
  }
  timer.report(state);
  for (const auto& png : outputs) {
    if (!same_pixels(decode_png(png), image)) state.SkipWithError("a PNG does not decode");
  }
  state.counters["png_kB"] = static_cast<double>(outputs.back().size()) / 1000;
  state.counters["size_ratio"] =
      static_cast<double>(outputs.back().size()) / static_cast<double>(libpng_default_size(image));
}

void BM_EncodePng_LibpngDefault(benchmark::State& state) {
  const RgbImage image = to_rgb(make_desktop(screen_size().width(), screen_size().height()));
  PassTimer timer;
  std::vector<std::uint8_t> png;
  for (auto _ : state) timer.time(state, [&] { png = libpng_default(image); });
  timer.report(state);
  if (!same_pixels(decode_png(png), image)) state.SkipWithError("a PNG does not decode");
  state.counters["png_kB"] = static_cast<double>(png.size()) / 1000;
}

constexpr int kPasses = 200;
// The PNG encoder with 1, 2, 4 and 8 threads.
void with_encoder_threads(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("threads");
  for (const int threads : {1, 2, 4, 8}) benchmark->Arg(threads);
}
BENCHMARK(BM_UnchangedPass)->UseManualTime()->Iterations(kPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabOnly)->UseManualTime()->Iterations(kPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedPass_Simple)
    ->UseManualTime()
    ->Iterations(kPasses)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretPass)->UseManualTime()->Iterations(kPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretPass_Ignoring)
    ->ArgName("areas")
    ->Arg(1)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(kPasses)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretPass_Simple)->UseManualTime()->Iterations(kPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedPass)
    ->Apply(with_encoder_threads)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedPass_Simple)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)
    ->Apply(with_encoder_threads)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng_LibpngDefault)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
