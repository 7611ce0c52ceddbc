#include "e2e_watch/e2e_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "core/paths.h"
#include "support/controls.h"
#include "support/log_capture.h"

namespace qmrk::testing {

namespace fs = std::filesystem;

// Bypassing the window manager keeps the window free of a frame, so screen and image coordinates
// differ by the window's position alone. The image starts with undefined pixels, which is why the
// constructor fills it at once. WA_OpaquePaintEvent holds because paintEvent covers the whole
// window.
ColourWindow::ColourWindow(const QRect& place)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
      image_(place.size(), QImage::Format_RGB32) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(place);
  set_colour(Qt::black);
}

// Lays a fine pattern over the colour, so a shifted picture differs from the right one. For {220,
// 40, 40} the pixel at x 40, y 3 becomes 228, 43, 51: 40 % 32 = 8, 3 % 32 = 3 and 43 % 32 = 11 are
// added. A channel must not exceed 224, or adding 31 would pass 255 and wrap round.
void ColourWindow::set_colour(const QColor& colour) {
  for (int y = 0; y < image_.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    for (int x = 0; x < image_.width(); ++x) {
      row[x] = qRgb(colour.red() + x % 32, colour.green() + y % 32, colour.blue() + (x + y) % 32);
    }
  }
  update();
}

// The patch is given in the window's coordinates, not the screen's, and lasts until the next
// set_colour, which rewrites every pixel.
void ColourWindow::paint_patch(const QRect& patch, const QColor& colour) {
  QPainter painter(&image_);
  painter.fillRect(patch, colour);
  update();
}

// Takes screen coordinates, with x2 and y2 just outside the area, and subtracts the window's
// position to find the pixel. The rectangle must lie within the window. The bytes come out as red,
// green, blue, row by row.
platform::RgbImage ColourWindow::expected(const platform::ScreenRect& rect) const {
  platform::RgbImage image{rect.width(), rect.height(), {}};
  image.rgb.reserve(static_cast<std::size_t>(rect.width()) * rect.height() * 3);
  for (int y = rect.y1; y < rect.y2; ++y) {
    for (int x = rect.x1; x < rect.x2; ++x) {
      const QRgb pixel = image_.pixel(x - geometry().x(), y - geometry().y());
      image.rgb.push_back(static_cast<std::uint8_t>(qRed(pixel)));
      image.rgb.push_back(static_cast<std::uint8_t>(qGreen(pixel)));
      image.rgb.push_back(static_cast<std::uint8_t>(qBlue(pixel)));
    }
  }
  return image;
}

void ColourWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, image_);
}

const std::vector<QColor>& distinct_colours() {
  // Grey levels about 94, 134, 60, 230 and 20: every step between neighbours is far above 10.
  static const std::vector<QColor> colours{
      {220, 40, 40}, {40, 200, 40}, {40, 40, 220}, {220, 220, 220}, {10, 10, 10}};
  return colours;
}

// The capture covers just the action, since it begins right before it and the text is read right
// after.
std::vector<std::string> printed_during(const std::function<void()>& action) {
  ::qmrk::testing::LogCapture logged;
  action();
  std::istringstream out(logged.text());
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

int count_lines(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

int compared_passes(const std::vector<std::string>& lines) {
  return count_lines(lines, "Change Detection Metrics:");
}

int saves(const std::vector<std::string>& lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Captured screenshot: ");
  }));
}

// Does nothing unless the environment variable names a folder, which must exist, as saving doesn't
// create it. The condition that is never met makes the wait last its full time, so the screen can
// catch up.
void keep_screen(const char* name) {
  const char* folder = std::getenv("QMRK_TEST_SHOTS");
  if (folder == nullptr) return;
  wait_until([] { return false; }, 500);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString(folder) + "/" + name + ".png");
}

platform::RgbImage read_png(const fs::path& file) {
  const QImage png =
      QImage(QString::fromStdString(path_to_utf8(file))).convertToFormat(QImage::Format_RGB888);
  platform::RgbImage image{png.width(), png.height(), {}};
  for (int y = 0; y < png.height(); ++y) {
    const uchar* row = png.constScanLine(y);
    // Copies only the pixels of each row, because QImage pads rows to a multiple of four bytes: at
    // width 201, 603 bytes count and the 604th is padding. A file that can't be read has height 0
    // and gives an empty image.
    image.rgb.insert(image.rgb.end(), row, row + static_cast<std::size_t>(png.width()) * 3);
  }
  return image;
}

void CaptureRun::SetUp() {
  std::string test_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(test_name.begin(), test_name.end(), '/', '_');  // parameterised names hold a '/'
  dir_ = fs::temp_directory_path() / ("qmrk-e2e-" + test_name);
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "app");
  services_ = seam_services(clock_, timers_, dialogs_, dir_);
  grabber_ = platform::make_screen_grabber();
  // Comes last because it needs the folder and the services. If one of its ASSERTs fails,
  // GoogleTest skips the test body but still calls TearDown.
  start_app();
}

void CaptureRun::TearDown() {
  // The application goes first, while the services and the folder it was given still exist.
  app_.reset();
  painted_.reset();
  QCoreApplication::processEvents();
  fs::remove_all(dir_);
}

void CaptureRun::settle_saves() {
  if (app_ && app_->window() != nullptr) {
    ASSERT_TRUE(wait_until([&] { return !app_->saving(); }));
  }
}

void CaptureRun::start_app() {
  // The clock moves on only once a saved pass's file is written, as it would in real time.
  timers_.set_after_each([this] { settle_saves(); });
  app_ = std::make_unique<Quellmark>(services_);
  // A place given before the window manager has framed the window would be taken as the
  // inner window's and read back shifted by the frame.
  ASSERT_TRUE(wait_until([&] { return w().frameGeometry().size() != w().size(); }));
  app_->restore_window_geometry(kMainWindowGeometry);
  ASSERT_TRUE(wait_until([&] { return app_->window_geometry_text() == kMainWindowGeometry; }))
      << app_->window_geometry_text();
  // Past the settling of the window and the update check.
  advance(std::chrono::milliseconds(3100));
  QCoreApplication::processEvents();
}

void CaptureRun::prepare_capture(const std::string& interval) {
  type_into(control<QLineEdit>(w(), "save_path_entry"), path_to_utf8(shots()));
  app_->form().screenshot_area_var.set(kScreenshotArea);
  app_->form().monitor_area_var.set(kMonitorArea);
  type_into(control<ui::CharWidthEntry>(w(), "interval_entry"), interval);
}

void CaptureRun::press(QAbstractButton* button) {
  ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  settle_saves();
}

// Types as a user would, so the entry's own input handling takes part; the final check catches
// characters it refused or changed. A failed ASSERT leaves only this helper, and the caller
// carries on.
void CaptureRun::type_into(QLineEdit* entry, const std::string& text) {
  entry->selectAll();
  QTest::keyClick(entry, Qt::Key_Backspace);
  QTest::keyClicks(entry, QString::fromStdString(text));
  ASSERT_EQ(entry->text().toStdString(), text);
}

void CaptureRun::show_colour(const QColor& colour) {
  if (!painted_) {
    painted_ = std::make_unique<ColourWindow>(kPaintedPlace);
    painted_->show();
  }
  painted_->set_colour(colour);
  wait_until_painted();
}

// Needs painted_, so show_colour must have run. QRect::right() is the last column inside, hence
// the + 1: left 100 and width 50 give right 149 and x2 150. Every pixel must match, so a window
// partly covered by another doesn't pass.
void CaptureRun::wait_until_painted() {
  const platform::ScreenRect whole{kPaintedPlace.left(), kPaintedPlace.top(),
                                   kPaintedPlace.right() + 1, kPaintedPlace.bottom() + 1};
  const std::vector<std::uint8_t> wanted = painted_->expected(whole).rgb;
  ASSERT_TRUE(wait_until([&] { return grabber_->grab(whole).rgb == wanted; }))
      << "the painted window never showed on the screen";
}

void CaptureRun::change_colour() {
  const auto& colours = distinct_colours();
  // Starts again after the last colour, and that step is a clear change too, from grey level about
  // 20 to 94.
  show_colour(colours[next_colour_ % colours.size()]);
  ++next_colour_;
}

std::vector<std::string> CaptureRun::saved_files() const {
  std::vector<std::string> names;
  if (!fs::exists(shots())) return names;
  for (const auto& entry : fs::directory_iterator(shots())) {
    const std::string name = path_to_utf8(entry.path().filename());
    if (name.starts_with("capture_")) names.push_back(name);
  }
  // Directory order is unspecified. This is text order, so a name ending in "_10.png" comes before
  // the same name with "_2.png".
  std::sort(names.begin(), names.end());
  return names;
}

void CaptureRun::expect_watch_buttons_idle() {
  EXPECT_FALSE(watching());
  EXPECT_TRUE(control<QPushButton>(w(), "start_button")->isEnabled());
  EXPECT_FALSE(control<QPushButton>(w(), "stop_button")->isEnabled());
  EXPECT_FALSE(control<QPushButton>(w(), "pause_button")->isEnabled());
  EXPECT_EQ(control<QPushButton>(w(), "pause_button")->text(), "Pause");
}

// Compares the whole list in order, so an unexpected extra box fails as well, and an empty list
// states that none was shown.
void CaptureRun::expect_boxes(
    const std::vector<std::pair<std::string, std::string>>& title_and_text) {
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& box : dialogs_.boxes) shown.emplace_back(box.title, box.text);
  EXPECT_EQ(shown, title_and_text);
}

}  // namespace qmrk::testing
