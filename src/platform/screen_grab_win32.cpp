#include <windows.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/screen_grab.h"
#include "platform/windows_common_win32.h"

namespace qmrk::platform {

namespace {

[[noreturn]] void fail(const ScreenRect& rect, const std::string& reason) {
  throw std::runtime_error("cannot grab " + describe(rect) + ": " + reason);
}

// Copies from the screen into a 32-bit top-down DIB section; the section and its memory DC
// are kept while the grabs keep the same size, as the capture loop's grabs of one area do.
class GdiScreenGrabber final : public ScreenGrabber {
 public:
  GdiScreenGrabber() = default;
  GdiScreenGrabber(const GdiScreenGrabber&) = delete;
  GdiScreenGrabber& operator=(const GdiScreenGrabber&) = delete;
  ~GdiScreenGrabber() override { release_section(); }

  RgbImage grab(const ScreenRect& rect) override {
    // The virtual screen: every monitor, in coordinates where the primary one starts at 0,0.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    check_grab_rect(rect, ScreenRect{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                     top + GetSystemMetrics(SM_CYVIRTUALSCREEN)});
    const windows::ScreenDc screen;
    if (!screen) fail(rect, "GetDC of the screen failed");
    prepare_section(screen.get(), rect);
    // CAPTUREBLT takes in layered (translucent) windows too, as the user sees them.
    if (!BitBlt(memory_dc_, 0, 0, rect.width(), rect.height(), screen.get(), rect.x1, rect.y1,
                SRCCOPY | CAPTUREBLT)) {
      fail(rect, windows::last_error_text("BitBlt from the screen"));
    }
    GdiFlush();
    return to_rgb();
  }

 private:
  void prepare_section(HDC screen, const ScreenRect& rect) {
    if (section_ != nullptr && width_ == rect.width() && height_ == rect.height()) return;
    release_section();
    memory_dc_ = CreateCompatibleDC(screen);
    if (memory_dc_ == nullptr) fail(rect, "CreateCompatibleDC failed");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rect.width();
    info.bmiHeader.biHeight = -rect.height();  // negative: the first row is the top one
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    section_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section_ == nullptr || bits == nullptr) {
      release_section();
      fail(rect, "CreateDIBSection failed");
    }
    previous_bitmap_ = SelectObject(memory_dc_, section_);
    bits_ = static_cast<const std::uint8_t*>(bits);
    width_ = rect.width();
    height_ = rect.height();
  }

  void release_section() {
    if (memory_dc_ != nullptr && previous_bitmap_ != nullptr) {
      SelectObject(memory_dc_, previous_bitmap_);
    }
    if (section_ != nullptr) DeleteObject(section_);
    if (memory_dc_ != nullptr) DeleteDC(memory_dc_);
    memory_dc_ = nullptr;
    section_ = nullptr;
    previous_bitmap_ = nullptr;
    bits_ = nullptr;
    width_ = 0;
    height_ = 0;
  }

  // The section holds blue, green, red and an unused byte per pixel.
  RgbImage to_rgb() const {
    RgbImage image;
    image.width = width_;
    image.height = height_;
    const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    image.rgb.resize(pixels * 3);
    const std::uint8_t* source = bits_;
    std::uint8_t* target = image.rgb.data();
    for (std::size_t i = 0; i < pixels; ++i, source += 4, target += 3) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
    return image;
  }

  HDC memory_dc_ = nullptr;
  HBITMAP section_ = nullptr;
  HGDIOBJ previous_bitmap_ = nullptr;
  const std::uint8_t* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

std::unique_ptr<ScreenGrabber> make_screen_grabber(const ScreenAccess& /*access*/) {
  if (GetSystemMetrics(SM_CXSCREEN) <= 0 || GetSystemMetrics(SM_CYSCREEN) <= 0) {
    throw std::runtime_error("no screen to grab");
  }
  return std::make_unique<GdiScreenGrabber>();
}

}  // namespace qmrk::platform
