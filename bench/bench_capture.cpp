// Capture passes on a virtual display, each beside the simple way of doing the same: a Qt
// grab, converted and blurred every pass, against a reference blurred once. Run by
// scripts/bench at 1920x1080 and 3840x2160. Each pass is timed on its own; the counters give
// the median and the 90th percentile of the passes in milliseconds, wall time and the
// process's CPU time (all its threads).
//
// The saved pass and the PNG encoder run on realistic screens drawn at benchmark time
// (frames.h: terminals, a photograph, a page of text and pictures, a desktop of all three, and
// noise), beside their peers on the same pictures: libpng's default settings, libdeflate's own
// levels and ISA-L's (one zlib stream of the same filtered rows, on one thread). Every PNG a
// benchmark writes is decoded afterwards and compared with the pixels it was made of.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <png.h>
#include <time.h>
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
#include <initializer_list>
#include <map>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "areas/desktop_screens.h"
#include "capture/capture_engine.h"
#include "capture/png_band_compressor.h"
#include "capture/png_encoder.h"
#include "core/area_text.h"
#include "core/clock.h"
#include "core/geometry_text.h"
#include "core/paths.h"
#include "frames.h"
#include "painted_window.h"

namespace {

namespace fs = std::filesystem;
using qmrk::platform::RgbImage;
using qmrk::platform::ScreenRect;

QSize screen_size() { return QGuiApplication::primaryScreen()->geometry().size(); }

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

// One of the frames (the desktop unless told) on the whole screen.
RgbImage frame_picture(const std::string& name) {
  return to_rgb(qmrk::bench::make_frame(name, screen_size().width(), screen_size().height()));
}

class Desktop {
 public:
  explicit Desktop(const std::string& frame = "desktop")
      : size_(screen_size()),
        window_(0, 0, size_.width(), size_.height()),
        picture_(frame_picture(frame)) {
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

double process_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times each pass on its own and reports the median and 90th percentile of the wall time, and
// the median of the CPU time the whole process spent meanwhile (the encoder's threads too).
class PassTimer {
 public:
  template <typename Fn>
  void time(benchmark::State& state, Fn pass) {
    const double cpu_start = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    pass();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu_.push_back(process_cpu_ms() - cpu_start);
    state.SetIterationTime(seconds);
    times_.push_back(seconds * 1000);
  }
  void report(benchmark::State& state) {
    if (times_.empty()) return;
    std::sort(times_.begin(), times_.end());
    std::sort(cpu_.begin(), cpu_.end());
    state.counters["median_ms"] = times_[times_.size() / 2];
    state.counters["p90_ms"] = times_[times_.size() * 9 / 10];
    state.counters["cpu_ms"] = cpu_[cpu_.size() / 2];
  }

 private:
  std::vector<double> times_;
  std::vector<double> cpu_;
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

// As many ignored areas as the argument, small and overlapping, in a grid over the screen
// away from the caret: a pass costs the same with none, one or a thousand.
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

// With as many ignored areas as the argument.
void BM_CaretPass(benchmark::State& state) {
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

const std::vector<std::string>& frames() {
  static const std::vector<std::string> names = qmrk::bench::frame_names();
  return names;
}
const std::string& frame_of(benchmark::State& state) {
  return frames()[static_cast<std::size_t>(state.range(0))];
}

// A saved pass of the frame of the first argument: grab, PNG with as many threads as the
// second (0: as many as the process may use), fsync.
void BM_SavedPass(benchmark::State& state) {
  const Desktop desktop(frame_of(state));
  Flasher flasher;
  Engine engine(static_cast<unsigned>(state.range(1)));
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
  qmrk::capture::PngEncoder encoder(static_cast<unsigned>(state.range(1)));
  const double ours = static_cast<double>(encoder.encode(saved).size());
  const double libpng = static_cast<double>(libpng_default_size(saved));
  state.counters["png_kB"] = ours / 1000;
  state.counters["size_ratio"] = ours / libpng;
  state.counters["raw_ratio"] = ours / static_cast<double>(saved.rgb.size());
}

void BM_SavedPass_Simple(benchmark::State& state) {
  const Desktop desktop(frame_of(state));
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

// Sizes against libpng's default output and the raw pixels.
void report_size(benchmark::State& state, const RgbImage& image, std::size_t size) {
  static std::map<std::string, std::size_t> libpng_sizes;
  const std::string key = frame_of(state) + std::to_string(image.width);
  if (!libpng_sizes.contains(key)) libpng_sizes[key] = libpng_default_size(image);
  state.counters["png_kB"] = static_cast<double>(size) / 1000;
  state.counters["size_ratio"] = static_cast<double>(size) / static_cast<double>(libpng_sizes[key]);
  state.counters["raw_ratio"] = static_cast<double>(size) / static_cast<double>(image.rgb.size());
}

// Our encoder on the frame of the first argument, with libdeflate's level of the second and
// as many threads as the process may use.
void BM_EncodePng(benchmark::State& state) {
  const RgbImage image = frame_picture(frame_of(state));
  qmrk::capture::PngEncoder encoder(0, static_cast<int>(state.range(1)));
  PassTimer timer;
  std::vector<std::uint8_t> png;
  for (auto _ : state) timer.time(state, [&] { png = encoder.encode(image); });
  timer.report(state);
  if (!same_pixels(decode_png(png), image)) state.SkipWithError("a PNG does not decode");
  state.counters["threads"] = encoder.threads();
  report_size(state, image, png.size());
}

void BM_EncodePng_LibpngDefault(benchmark::State& state) {
  const RgbImage image = frame_picture(frame_of(state));
  PassTimer timer;
  std::vector<std::uint8_t> png;
  for (auto _ : state) timer.time(state, [&] { png = libpng_default(image); });
  timer.report(state);
  if (!same_pixels(decode_png(png), image)) state.SkipWithError("a PNG does not decode");
  report_size(state, image, png.size());
}

// The picture's rows filtered as our encoder filters them, for the peers' compressors.
std::vector<std::uint8_t> filtered_rows(const RgbImage& image) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  std::vector<std::uint8_t> rows((row_bytes + 1) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.rgb.data() + static_cast<std::size_t>(y) * row_bytes;
    qmrk::capture::filter_row(row, y == 0 ? nullptr : row - row_bytes, row_bytes,
                              rows.data() + static_cast<std::size_t>(y) * (row_bytes + 1));
  }
  return rows;
}

// The size of a PNG whose data is this zlib stream: signature, IHDR, IDAT and IEND around it.
std::size_t png_size_of(std::size_t zlib_bytes) { return 8 + 25 + 12 + zlib_bytes + 12; }

// libdeflate's own level of the second argument on one thread: the filtered rows (filtering
// timed too) as one zlib stream.
void BM_EncodePng_Libdeflate(benchmark::State& state) {
  const RgbImage image = frame_picture(frame_of(state));
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(static_cast<int>(state.range(1)));
  PassTimer timer;
  std::size_t size = 0;
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    timer.time(state, [&] {
      const std::vector<std::uint8_t> rows = filtered_rows(image);
      out.resize(libdeflate_zlib_compress_bound(compressor, rows.size()));
      size = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data(), out.size());
    });
  }
  libdeflate_free_compressor(compressor);
  timer.report(state);
  if (size == 0) state.SkipWithError("libdeflate failed");
  report_size(state, image, png_size_of(size));
}

// ISA-L's igzip at the level of the second argument (0 to 3) on one thread, as libdeflate.
void BM_EncodePng_Isal(benchmark::State& state) {
  const RgbImage image = frame_picture(frame_of(state));
  const int level = static_cast<int>(state.range(1));
  static constexpr std::uint32_t kLevelBuffer[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT,
                                                   ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
  std::vector<std::uint8_t> level_buffer(kLevelBuffer[level]);
  PassTimer timer;
  std::size_t size = 0;
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    timer.time(state, [&] {
      std::vector<std::uint8_t> rows = filtered_rows(image);
      out.resize(rows.size() + rows.size() / 8 + 1024);
      isal_zstream stream;
      isal_deflate_init(&stream);
      stream.level = static_cast<std::uint32_t>(level);
      stream.level_buf = level_buffer.data();
      stream.level_buf_size = static_cast<std::uint32_t>(level_buffer.size());
      stream.gzip_flag = IGZIP_ZLIB;
      stream.end_of_stream = 1;
      stream.flush = NO_FLUSH;
      stream.next_in = rows.data();
      stream.avail_in = static_cast<std::uint32_t>(rows.size());
      stream.next_out = out.data();
      stream.avail_out = static_cast<std::uint32_t>(out.size());
      size = isal_deflate(&stream) == COMP_OK && stream.internal_state.state == ZSTATE_END
                 ? stream.total_out
                 : 0;
    });
  }
  timer.report(state);
  if (size == 0) state.SkipWithError("ISA-L failed");
  report_size(state, image, png_size_of(size));
}

void every_frame(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("frame");
  for (std::size_t frame = 0; frame < frames().size(); ++frame) {
    benchmark->Arg(static_cast<int>(frame));
  }
}
// Every frame with each of the values of the second argument.
void every_frame_with(benchmark::internal::Benchmark* benchmark, const char* name,
                      std::initializer_list<int> values) {
  benchmark->ArgNames({"frame", name});
  for (std::size_t frame = 0; frame < frames().size(); ++frame) {
    for (const int value : values) benchmark->Args({static_cast<int>(frame), value});
  }
}

constexpr int kPasses = 200;
BENCHMARK(BM_UnchangedPass)->UseManualTime()->Iterations(kPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabOnly)->UseManualTime()->Iterations(kPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedPass_Simple)
    ->UseManualTime()
    ->Iterations(kPasses)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretPass)
    ->ArgName("ignored_areas")
    ->Arg(0)
    ->Arg(1)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(kPasses)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretPass_Simple)->UseManualTime()->Iterations(kPasses)->Unit(benchmark::kMillisecond);
// The frames' indexes in frame_names(): the desktop and noise for the saved pass.
constexpr int kDesktopFrame = 3;
constexpr int kNoiseFrame = 4;
BENCHMARK(BM_SavedPass)
    ->ArgNames({"frame", "threads"})
    ->Args({kDesktopFrame, 0})
    ->Args({kDesktopFrame, 1})
    ->Args({kNoiseFrame, 0})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedPass_Simple)
    ->ArgName("frame")
    ->Arg(kDesktopFrame)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Apply([](auto* b) {
                         every_frame_with(b, "level", {1, 2, 4, 5, 6});
                       }) -> UseManualTime() -> Iterations(10) -> Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng_LibpngDefault)
    ->Apply(every_frame)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng_Libdeflate)
    ->Apply([](auto* b) {
      every_frame_with(b, "level", {1, 4, 6, 9});
    }) -> UseManualTime() -> Iterations(3) -> Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng_Isal)->Apply([](auto* b) {
                              every_frame_with(b, "level", {1, 2, 3});
                            }) -> UseManualTime() -> Iterations(3) -> Unit(benchmark::kMillisecond);

// The part of an unchanged pass that its request costs: built again every pass (the screens'
// layout with each one's display scale, the save folder's path, the window's geometry text),
// against kept from pass to pass and rebuilt only on a change.
constexpr const char* kBenchSaveFolder = "/tmp/qmrk-bench/shots";
constexpr qmrk::WindowGeometry kBenchWindow{1024, 768, 800, 200};

void BM_PassRequest_BuiltEveryPass(benchmark::State& state) {
  for (auto _ : state) {
    qmrk::ScreenLayout layout = qmrk::program_screen_layout({});
    fs::path folder = qmrk::path_from_utf8(kBenchSaveFolder);
    std::string geometry = qmrk::format_geometry(kBenchWindow);
    benchmark::DoNotOptimize(layout);
    benchmark::DoNotOptimize(folder);
    benchmark::DoNotOptimize(geometry);
  }
}

void BM_PassRequest_Kept(benchmark::State& state) {
  qmrk::ScreenLayoutCache screens({});
  qmrk::ScreenLayout layout;
  const std::string folder_text = kBenchSaveFolder;
  std::string kept_folder_text;
  fs::path folder;
  std::optional<qmrk::WindowGeometry> kept_window;
  std::string geometry;
  for (auto _ : state) {
    const qmrk::ScreenLayout& now = screens.layout();
    if (layout != now) layout = now;
    if (kept_folder_text != folder_text) {
      folder = qmrk::path_from_utf8(folder_text);
      kept_folder_text = folder_text;
    }
    if (kept_window != kBenchWindow) {
      geometry = qmrk::format_geometry(kBenchWindow);
      kept_window = kBenchWindow;
    }
    benchmark::DoNotOptimize(layout);
    benchmark::DoNotOptimize(folder);
    benchmark::DoNotOptimize(geometry);
  }
}

BENCHMARK(BM_PassRequest_BuiltEveryPass);
BENCHMARK(BM_PassRequest_Kept);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
